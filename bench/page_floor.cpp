// The floor of a whole `orvex parse` process on this machine: a process that
// reads a file as orvex does and then writes a given number of bytes of
// fresh memory once, faulted in ahead as the parser's arrays are, and does
// nothing else. Where every first touch of a page is dear (a virtual machine
// that charges each one), this floor is a large part of a parse, and no
// parser that keeps a tree of that size can be faster than it.
//   orvex_page_floor FILE BYTES
// Prints nothing; exits with 1 when the file cannot be read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "orvex-base/discard_pages.hpp"
#include "orvex-base/file_io.hpp"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orvex_page_floor FILE BYTES\n");
    return 2;
  }
  const orvex::Result<std::string> text = orvex::read_file(orvex::Path(argv[1]));
  if (!text) {
    std::fprintf(stderr, "error: %s\n", text.error().to_string().c_str());
    return 1;
  }
  const std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
  // Not zero-filled by the allocation: the writes below are the first touch.
  const std::unique_ptr<unsigned char[]> memory(new unsigned char[bytes]);
  constexpr std::size_t kStep = std::size_t{128} << 10;
  orvex::PopulatedMark mark;
  for (std::size_t done = 0; done < bytes; done += kStep) {
    orvex::populate_ahead_of_writes(memory.get(), bytes, done, mark);
    const std::size_t length = bytes - done < kStep ? bytes - done : kStep;
    // The text's bytes, so that neither the reading nor the writing can be
    // left out.
    std::memset(memory.get() + done, text->empty() ? 1 : (*text)[done % text->size()], length);
  }
  // Read back, one byte a page, so that the writes cannot be left out.
  unsigned sum = 0;
  for (std::size_t i = 0; i < bytes; i += 4096) {
    sum += memory[i];
  }
  return sum == 0xFFFFFFFFU ? 3 : 0;
}
