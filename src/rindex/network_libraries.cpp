#include "src/rindex/network_libraries.hpp"

#include <dlfcn.h>

#include <openssl/opensslv.h>

namespace orvex::rindex {

namespace {

// The libraries are opened by their shared-object names, which change only
// with an incompatible release; a build against another release fails here
// rather than opening the wrong one at run time.
static_assert(LIBCURL_VERSION_MAJOR == 7 || LIBCURL_VERSION_MAJOR == 8,
              "libcurl's shared object is libcurl.so.4 from release 7.16 on");
constexpr const char *kCurlLibrary = "libcurl.so.4";
static_assert(OPENSSL_VERSION_MAJOR == 3, "the OpenSSL 3 shared object is libcrypto.so.3");
constexpr const char *kCryptoLibrary = "libcrypto.so.3";

// The handle of `name`, opened once and never closed (the functions stay in
// use until the process ends), or the loader's message.
std::expected<void *, std::string> open_library(const char *name) {
  void *handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *message = ::dlerror();
    return std::unexpected(message != nullptr ? std::string(message)
                                              : std::string(name) + ": cannot be loaded");
  }
  return handle;
}

// Resolves `symbol` of `handle` into `function`; false when it is missing,
// with the loader's message in `error`.
template <typename Function>
bool resolve(void *handle, const char *library, const char *symbol, Function &function,
             std::string &error) {
  void *address = ::dlsym(handle, symbol);
  if (address == nullptr) {
    error = std::string(library) + ": no symbol " + symbol;
    return false;
  }
  function = reinterpret_cast<Function>(address);
  return true;
}

// A library's functions, or why they could not be loaded.
template <typename Functions> struct Loaded {
  Functions functions{};
  std::string error; // empty when loaded
};

template <typename Functions>
std::expected<const Functions *, std::string> functions_of(const Loaded<Functions> &loaded) {
  if (!loaded.error.empty()) {
    return std::unexpected(loaded.error);
  }
  return &loaded.functions;
}

Loaded<CurlFunctions> load_curl() {
  Loaded<CurlFunctions> loaded;
  auto handle = open_library(kCurlLibrary);
  if (!handle) {
    loaded.error = handle.error();
    return loaded;
  }
  CurlFunctions &f = loaded.functions;
  decltype(&::curl_global_init) global_init = nullptr;
  std::string &error = loaded.error;
  void *h = *handle;
  const char *name = kCurlLibrary;
  const bool ok = resolve(h, name, "curl_global_init", global_init, error) &&
                  resolve(h, name, "curl_easy_init", f.easy_init, error) &&
                  resolve(h, name, "curl_easy_cleanup", f.easy_cleanup, error) &&
                  resolve(h, name, "curl_easy_reset", f.easy_reset, error) &&
                  resolve(h, name, "curl_easy_setopt", f.easy_setopt, error) &&
                  resolve(h, name, "curl_easy_perform", f.easy_perform, error) &&
                  resolve(h, name, "curl_easy_getinfo", f.easy_getinfo, error) &&
                  resolve(h, name, "curl_easy_strerror", f.easy_strerror, error) &&
                  resolve(h, name, "curl_slist_append", f.slist_append, error) &&
                  resolve(h, name, "curl_slist_free_all", f.slist_free_all, error) &&
                  resolve(h, name, "curl_url", f.url, error) &&
                  resolve(h, name, "curl_url_cleanup", f.url_cleanup, error) &&
                  resolve(h, name, "curl_url_set", f.url_set, error) &&
                  resolve(h, name, "curl_url_get", f.url_get, error) &&
                  resolve(h, name, "curl_url_strerror", f.url_strerror, error) &&
                  resolve(h, name, "curl_free", f.free, error);
  if (ok) {
    // libcurl's global state is set up once per process, before the first
    // handle.
    global_init(CURL_GLOBAL_DEFAULT);
  }
  return loaded;
}

Loaded<DigestFunctions> load_digest() {
  Loaded<DigestFunctions> loaded;
  auto handle = open_library(kCryptoLibrary);
  if (!handle) {
    loaded.error = handle.error();
    return loaded;
  }
  resolve(*handle, kCryptoLibrary, "EVP_Digest", loaded.functions.digest, loaded.error) &&
      resolve(*handle, kCryptoLibrary, "EVP_sha256", loaded.functions.sha256, loaded.error);
  return loaded;
}

} // namespace

std::expected<const CurlFunctions *, std::string> curl_functions() {
  static const Loaded<CurlFunctions> loaded = load_curl();
  return functions_of(loaded);
}

std::expected<const DigestFunctions *, std::string> digest_functions() {
  static const Loaded<DigestFunctions> loaded = load_digest();
  return functions_of(loaded);
}

} // namespace orvex::rindex
