// libcurl and OpenSSL's digest, loaded the first time the index fetches
// something. Only the remote export lists use them, so every other command
// starts without them: they and the thirty-odd libraries they pull in cost
// about 6 MB of resident memory and the dynamic linker's time at each start.
#pragma once

#include <expected>
#include <string>

#include <curl/curl.h>
#include <openssl/evp.h>

namespace orvex::rindex {

/// The libcurl functions the fetcher calls, typed as the header declares
/// them. `global_init` has already been called once for the process.
struct CurlFunctions {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_strerror) url_strerror;
  decltype(&::curl_free) free;
};

/// libcurl, loaded and set up once per process by whichever thread asks
/// first; later calls return the same functions. The error names the library
/// and says why it could not be loaded ("libcurl.so.4: cannot open shared
/// object file: …"), and is given again at every call.
std::expected<const CurlFunctions *, std::string> curl_functions();

/// The OpenSSL digest functions the index calls.
struct DigestFunctions {
  decltype(&::EVP_Digest) digest;
  decltype(&::EVP_sha256) sha256;
};

/// libcrypto, loaded once per process, as `curl_functions` loads libcurl.
std::expected<const DigestFunctions *, std::string> digest_functions();

} // namespace orvex::rindex
