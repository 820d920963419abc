// The format cache: SipHash, the keys and the options hash, the LEB128 file
// (round trip, damaged files read as empty), the would-change file (round
// trip, damaged entries dropped, stale and oversized entries not kept),
// saving only when something changed, and the removal of other versions'
// directories.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "orvex-base/siphash.hpp"
#include "src/formatter/check/cache.hpp"
#include "tests/cli/cli_test_support.hpp"

namespace orvex::formatter::check {
namespace {

namespace fs = std::filesystem;
using cli::testing::ScratchDirectory;

// The bytes count up from 00 and would wrap round after FF. The tests here ask for at most 40, so
// each byte of a message differs from the others and a swapped or lost byte changes the hash.
std::string bytes_0_to(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) {
    bytes.push_back(static_cast<char>(i));
  }
  return bytes;
}

// Shifts the value right by 8 bits per step and keeps the low byte, so the least significant byte
// comes first whatever the byte order of the machine. le64(80) is 0x50 followed by seven zero
// bytes. The key and options tests build their expected hash input from this.
std::string le64(std::uint64_t value) {
  std::string bytes;
  for (int i = 0; i < 8; ++i) {
    bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  return bytes;
}

// Binary mode keeps CR and LF bytes as they are. A file that cannot be opened gives an empty
// string rather than an error, so a test that compares against real content still fails when the
// file was not written.
std::string read_bytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent directories first, because opening a stream does not. The stream is a
// temporary that is closed at the end of its statement, so the bytes can be read back as soon as
// this returns.
void write_bytes(const fs::path &path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The reference vectors of SipHash-2-4: key 00 01 .. 0f, message of n bytes
// 00 01 .. (n-1), for n from 0 to 16.
TEST(CacheTest, SipHash24MatchesTheReferenceVectors) {
  // The 16 key bytes 00 to 0f are read as two words with the least significant byte first: 00 01
  // .. 07 becomes 0x0706050403020100.
  const std::uint64_t key0 = 0x0706050403020100ULL;
  const std::uint64_t key1 = 0x0f0e0d0c0b0a0908ULL;
  const std::uint64_t expected[] = {
      0x726fdb47dd0e0e31ULL, 0x74f839c593dc67fdULL, 0x0d6c8009d9a94f5aULL, 0x85676696d7fb7e2dULL,
      0xcf2794e0277187b7ULL, 0x18765564cd99a68dULL, 0xcbc9466e58fee3ceULL, 0xab0200f58b01d137ULL,
      0x93f5f5799a932462ULL, 0x9e0082df0ba9e4b0ULL, 0x7a5dbbc594ddb9f3ULL, 0xf4b32f46226bada7ULL,
      0x751e8fbc860ee5fbULL, 0x14ea5627c0843d90ULL, 0xf723ca908e7af2eeULL, 0xa129ca6149be45e5ULL,
      0x3f2acc7f57c29bdbULL,
  };
  // The index is also the message length. Lengths 0, 8 and 16 leave no partial word at the end,
  // while the others leave a tail of 1 to 7 bytes, so both ways of finishing a hash are covered.
  for (std::size_t n = 0; n < std::size(expected); ++n) {
    EXPECT_EQ(siphash24(bytes_0_to(n), key0, key1), expected[n]) << n << " bytes";
  }
}

// The split points must not matter: a hasher that holds back an incomplete word has to join it
// with the next piece. The one-call siphash13 gives the value that every split has to reproduce.
TEST(CacheTest, HashingInPiecesEqualsHashingAtOnce) {
  const std::string message = bytes_0_to(40);
  const std::uint64_t whole = siphash13(message, 3, 5);
  for (std::size_t first = 0; first <= message.size(); ++first) {
    // Starting at `first` makes the middle piece empty on the first round, so a write of no bytes
    // is covered too. The step of 3 then gives middle pieces of 3, 6, 9 and more bytes, which end
    // at varying places within a word.
    for (std::size_t second = first; second <= message.size(); second += 3) {
      // The arguments are 1 and 3 rounds, then the keys 3 and 5, and have to agree with the
      // siphash13 call above for the results to be comparable.
      SipHasher hasher(1, 3, 3, 5);
      hasher.write(std::string_view(message).substr(0, first));
      hasher.write(std::string_view(message).substr(first, second - first));
      hasher.write(std::string_view(message).substr(second));
      EXPECT_EQ(hasher.finish(), whole) << first << " " << second;
    }
  }
  // A word written after any number of pending bytes is its 8 bytes, least
  // significant first.
  for (std::size_t first = 0; first + 8 <= message.size(); ++first) {
    std::uint64_t word = 0;
    // Goes from the last of the 8 bytes to the first, so the first byte ends up lowest: at first =
    // 0 the word is 0x0706050403020100. The cast to unsigned char keeps a byte of 0x80 or more
    // from being sign-extended over the bits already gathered.
    for (int i = 7; i >= 0; --i) {
      word = word << 8 | static_cast<unsigned char>(message[first + static_cast<std::size_t>(i)]);
    }
    SipHasher hasher(1, 3, 3, 5);
    hasher.write(std::string_view(message).substr(0, first));
    hasher.write_u64_le(word);
    hasher.write(std::string_view(message).substr(first + 8));
    EXPECT_EQ(hasher.finish(), whole) << first;
  }
}

// The expected keys are built by hand, which pins the hashed layout: the kind as 8 bytes, the
// text, one 0xFF byte and, for R only, the flag as one byte. A change to this layout makes the
// keys in existing cache files useless.
TEST(CacheTest, KeysHashKindTextAndMarkdownFlagOnly) {
  const std::string text = "x <- 1\n";
  const std::uint64_t r_key = format_cache_key({InputKind::RSource, text, false});
  // The zero flag byte needs std::string(1, '\0'), since appending the literal "\0" would add
  // nothing. R source has kind number 0 and DESCRIPTION has 1.
  EXPECT_EQ(r_key, siphash13(le64(0) + text + "\xFF" + std::string(1, '\0')));
  EXPECT_EQ(format_cache_key({InputKind::Description, text, false}),
            siphash13(le64(1) + text + "\xFF"));
  // Same text as R and as DESCRIPTION; R with either flag.
  EXPECT_NE(r_key, format_cache_key({InputKind::Description, text, false}));
  // Only the last hashed byte differs between these two keys, 00 against 01.
  EXPECT_NE(r_key, format_cache_key({InputKind::RSource, text, true}));
  // The flag means nothing for a DESCRIPTION file.
  EXPECT_EQ(format_cache_key({InputKind::Description, text, true}),
            format_cache_key({InputKind::Description, text, false}));
  // No newline normalisation: CR LF is another text.
  EXPECT_NE(r_key, format_cache_key({InputKind::RSource, "x <- 1\r\n", false}));
}

// The hash covers line width, indent width and line ending as 8 bytes each, then the flag as one
// byte, 25 bytes in all. The file name comes from that hash, so each set of options reads and
// writes a file of its own.
TEST(CacheTest, TheOptionsChooseTheFile) {
  const FormatOptions options{80, 2, LineEnding::Lf, true};
  EXPECT_EQ(format_options_hash(options),
            siphash13(le64(80) + le64(2) + le64(1) + std::string(1, '\x01')));
  // The version directory is written out in the expected path, so this test has to follow when the
  // version changes.
  const Path path = FormatCache::file_path(Path("/cache"), options);
  EXPECT_EQ(path.str(),
            fmt::format("/cache/format/0.25.0/{:016x}.leb128", format_options_hash(options)));
  // The hash is padded with zeros to 16 hex digits, so the name has a fixed length even for a
  // small hash. The extension constant includes its dot.
  EXPECT_EQ(path.file_name().size(), 16 + kCacheFileExtension.size());
  // Each of these differs from the base options in exactly one field, so a field left out of the
  // hash would show up as an equal path.
  for (const FormatOptions &other :
       {FormatOptions{100, 2, LineEnding::Lf, true}, FormatOptions{80, 4, LineEnding::Lf, true},
        FormatOptions{80, 2, LineEnding::Crlf, true},
        FormatOptions{80, 2, LineEnding::Lf, false}}) {
    EXPECT_NE(FormatCache::file_path(Path("/cache"), other), path);
  }
}

// The file is the version 2, the number of keys, then the keys, each number in 7-bit groups with
// the lowest first. For 300 the low group is 0x2C, which becomes 0xAC with the continuation bit,
// and the rest is 300 >> 7 = 2, hence AC 02.
TEST(CacheTest, KeysAreWrittenAsShortestLeb128) {
  EXPECT_EQ(encode_cache_file({1, 300}), std::string("\x02\x02\x01\xAC\x02", 5));
  // The explicit length keeps the zero count byte, at which a plain literal would end. An empty
  // cache therefore still has a valid two-byte file.
  EXPECT_EQ(encode_cache_file({}), std::string("\x02\x00", 2));
  // 127 and 128 lie on either side of the step from one byte to two, 16383 and 16384 on either
  // side of the step from two to three.
  const std::vector<std::uint64_t> keys = {0, 127, 128, 16383, 16384, UINT64_MAX};
  EXPECT_EQ(decode_cache_file(encode_cache_file(keys)), keys);
  // Ten bytes are needed for 64 bits: nine carry 63 bits and the tenth carries the last one. The
  // other two bytes are the version and the count.
  EXPECT_EQ(encode_cache_file({UINT64_MAX}).size(), 2U + 10U);
}

TEST(CacheTest, DamagedFilesDecodeToNothing) {
  // bytes, the keys or none
  struct Case {
    std::string name;
    std::string bytes;
    // nullopt stands for a refused file, which is not the same as a valid file that holds no keys.
    std::optional<std::vector<std::uint64_t>> keys;
  };
  // Nine bytes of FF carry 63 one bits and the final 01 carries the 64th, so this is UINT64_MAX.
  const std::string max_key = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01";
  // Decoding is all or nothing: with a count of 5 and four keys present, the four are not returned
  // either. Bytes after the last counted key are ignored. A tenth key byte of 02 would set bit 64,
  // which does not fit in a key, while 01 is still accepted.
  const Case cases[] = {
      {"two keys", std::string("\x02\x02\x01\xAC\x02", 5), std::vector<std::uint64_t>{1, 300}},
      {"extra bytes after the last key", std::string("\x02\x01\x05\xFF\xFF", 5),
       std::vector<std::uint64_t>{5}},
      {"the largest key", "\x02\x01" + max_key, std::vector<std::uint64_t>{UINT64_MAX}},
      {"empty file", "", std::nullopt},
      {"version only", "\x02", std::nullopt},
      {"version 3 with valid keys", std::string("\x03\x02\x01\xAC\x02", 5), std::nullopt},
      {"version 0", std::string("\x00\x00", 2), std::nullopt},
      {"count 5, four keys", std::string("\x02\x05\x01\x02\x03\x04", 6), std::nullopt},
      {"tenth byte of a key is 0x02", "\x02\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x02",
       std::nullopt},
      {"key longer than ten bytes", "\x02\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x81\x00",
       std::nullopt},
      {"fifth byte of the version above 0x0F", "\x82\x80\x80\x80\x10\x00", std::nullopt},
      {"key cut short", "\x02\x01\xAC", std::nullopt},
      // A count far beyond the bytes left: rejected without reserving for it.
      {"huge count", "\x02\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F\x00\x01", std::nullopt},
  };
  for (const Case &test_case : cases) {
    EXPECT_EQ(decode_cache_file(test_case.bytes), test_case.keys) << test_case.name;
  }
}

// Follows the dirty flag through its cycle: a load gives a clean cache, a new key makes it dirty,
// and a successful save makes it clean again. Whether save touches the disk depends on that flag.
TEST(CacheTest, SavesOnlyWhatWasAddedAndReadsItBack) {
  ScratchDirectory root;
  const FormatOptions options{};
  FormatCache cache = FormatCache::load(Path(root.path()), options);
  EXPECT_EQ(cache.size(), 0U);
  EXPECT_FALSE(cache.dirty());

  // A clean cache writes nothing and creates no directory.
  ASSERT_TRUE(cache.save().has_value());
  EXPECT_FALSE(fs::exists(root.path() / "format"));

  cache.insert(42);
  EXPECT_TRUE(cache.dirty());
  ASSERT_TRUE(cache.save().has_value());
  EXPECT_FALSE(cache.dirty());
  const fs::path file = cache.path().fs();
  // The version 2, a count of 1, and the key 42, which is 0x2A and fits in one byte.
  EXPECT_EQ(read_bytes(file), std::string("\x02\x01\x2A", 3));

  FormatCache again = FormatCache::load(Path(root.path()), options);
  EXPECT_TRUE(again.contains(42));
  EXPECT_FALSE(again.dirty());
  // A key already known changes nothing, so the file is not rewritten.
  again.insert(42);
  EXPECT_FALSE(again.dirty());
  // With the file removed, a save that wrote anything would bring it back, so its absence
  // afterwards shows that nothing was written.
  fs::remove(file);
  ASSERT_TRUE(again.save().has_value());
  EXPECT_FALSE(fs::exists(file));
}

// A file of version 3 is not an error for load: the cache just starts empty. The next save
// replaces the file, so the keys 1 and 300 are lost and only 7 remains.
TEST(CacheTest, AnOtherVersionFileIsReadAsEmptyAndOverwritten) {
  ScratchDirectory root;
  const FormatOptions options{};
  const fs::path file = FormatCache::file_path(Path(root.path()), options).fs();
  write_bytes(file, std::string("\x03\x02\x01\xAC\x02", 5));
  FormatCache cache = FormatCache::load(Path(root.path()), options);
  EXPECT_EQ(cache.size(), 0U);
  cache.insert(7);
  ASSERT_TRUE(cache.save().has_value());
  EXPECT_EQ(read_bytes(file), std::string("\x02\x01\x07", 3));
}

// The two sets of options differ only in line width, 80 against 100, which is enough to keep their
// keys apart.
TEST(CacheTest, OtherOptionsUseAnotherFileAndLeaveTheFirst) {
  ScratchDirectory root;
  FormatCache narrow = FormatCache::load(Path(root.path()), FormatOptions{80, 2, {}, true});
  narrow.insert(1);
  ASSERT_TRUE(narrow.save().has_value());
  FormatCache wide = FormatCache::load(Path(root.path()), FormatOptions{100, 2, {}, true});
  EXPECT_FALSE(wide.contains(1));
  wide.insert(2);
  ASSERT_TRUE(wide.save().has_value());
  EXPECT_NE(wide.path(), narrow.path());
  // Loads the narrow cache again instead of asking `narrow`, which still has the key in memory.
  // Only the reload shows that saving the wide cache left the first file on disk.
  EXPECT_TRUE(FormatCache::load(Path(root.path()), FormatOptions{80, 2, {}, true}).contains(1));
}

// The key is taken as given and need not be the real key of `input`. Length and check hash do come
// from `input`, because the decoder compares directive offsets with the length.
ChangeEntry change_entry(std::uint64_t key, std::string_view input, std::string_view formatted,
                         std::vector<std::uint32_t> directives = {}) {
  ChangeEntry entry;
  entry.key = key;
  entry.path_hash = path_hash("a.R");
  // Differs from the generation 7 that the round trip gives to the whole file, so a mix-up of the
  // two numbers would be noticed.
  entry.generation = 3;
  entry.input_length = input.size();
  entry.input_check = input_check_hash(input);
  entry.unused_directives = std::move(directives);
  entry.formatted_text = formatted;
  return entry;
}

// Uses EXPECT throughout, so one run reports all the fields that differ and not just the first.
void expect_same_entry(const ChangeEntry &got, const ChangeEntry &want) {
  EXPECT_EQ(got.key, want.key);
  EXPECT_EQ(got.path_hash, want.path_hash);
  EXPECT_EQ(got.generation, want.generation);
  EXPECT_EQ(got.input_length, want.input_length);
  EXPECT_EQ(got.input_check, want.input_check);
  EXPECT_EQ(got.unused_directives, want.unused_directives);
  EXPECT_EQ(got.formatted_text, want.formatted_text);
}

TEST(CacheTest, WouldChangeEntriesRoundTripAndDamagedOnesAreDropped) {
  // Three entries, so that the damaged one has a neighbour on each side. The second carries
  // directive offset 0, where its comment starts, so that the list of offsets makes the round trip
  // as well.
  const std::vector<ChangeEntry> entries = {change_entry(1, "x<-1\n", "x <- 1\n"),
                                            change_entry(2, "# d\ny<-2\n", "# d\ny <- 2\n", {0}),
                                            change_entry(3, "z<-3\n", "z <- 3\n")};
  const std::string bytes = encode_changes_file(7, entries);
  EXPECT_TRUE(bytes.starts_with(kChangesMagic));
  const auto decoded = decode_changes_file(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->generation, 7U);
  ASSERT_EQ(decoded->entries.size(), 3U);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    expect_same_entry(decoded->entries[i], entries[i]);
  }

  // Another magic or version: no entries at all.
  std::string other_magic = bytes;
  other_magic[0] = 'X';
  EXPECT_FALSE(decode_changes_file(other_magic).has_value());
  std::string other_version = bytes;
  // The version is the byte straight after the magic.
  other_version[kChangesMagic.size()] = 2;
  EXPECT_FALSE(decode_changes_file(other_version).has_value());
  EXPECT_FALSE(decode_changes_file("").has_value());

  // A changed byte of the second entry's text drops that entry only.
  std::string flipped = bytes;
  // Only the formatted text has spaces around the arrow, so this search lands in the second
  // entry's text. Replacing one byte by another leaves all lengths as they were, and the third
  // entry stays where the decoder expects it.
  const std::size_t at = flipped.find("y <- 2");
  ASSERT_NE(at, std::string::npos);
  flipped[at] = 'Y';
  const auto without_second = decode_changes_file(flipped);
  ASSERT_TRUE(without_second.has_value());
  ASSERT_EQ(without_second->entries.size(), 2U);
  EXPECT_EQ(without_second->entries[0].key, 1U);
  EXPECT_EQ(without_second->entries[1].key, 3U);

  // Cut anywhere, the file keeps the whole entries before the cut.
  const std::size_t first_end = encode_changes_file(7, {entries.data(), 1}).size();
  // Starts at the end of the first entry and stops one byte short of the full file. The first
  // entry is therefore always whole and the third never is, which gives the bounds of 1 and 2
  // below.
  for (std::size_t cut = first_end; cut < bytes.size(); ++cut) {
    const auto truncated = decode_changes_file(std::string_view(bytes).substr(0, cut));
    ASSERT_TRUE(truncated.has_value()) << cut;
    ASSERT_GE(truncated->entries.size(), 1U) << cut;
    ASSERT_LE(truncated->entries.size(), 2U) << cut;
    EXPECT_EQ(truncated->entries[0].key, 1U);
  }

  // A directive offset outside its input cannot come from a real check.
  const ChangeEntry outside_entry = change_entry(4, "a\n", "a\n\n", {2});
  // The input "a\n" is 2 bytes long, so only the offsets 0 and 1 lie inside it and 2 is just past
  // the end. The encoder writes the entry as it is; the decoder drops it, while the file itself
  // still counts as readable.
  const auto outside = decode_changes_file(encode_changes_file(1, {&outside_entry, 1}));
  ASSERT_TRUE(outside.has_value());
  EXPECT_TRUE(outside->entries.empty());
}

TEST(CacheTest, AWouldChangeEntryAnswersOnlyItsOwnText) {
  ScratchDirectory root;
  const FormatOptions options{};
  const std::string text = "x<-1\n";
  const std::uint64_t key = format_cache_key({InputKind::RSource, text, false});
  {
    // This cache ends with the block, so what the second one answers can only come from the saved
    // file.
    FormatCache cache = FormatCache::load(Path(root.path()), options);
    cache.insert_change(key, path_hash("a.R"), text, input_check_hash(text), "x <- 1\n", {});
    EXPECT_TRUE(cache.dirty());
    ASSERT_TRUE(cache.save().has_value());
    EXPECT_FALSE(cache.dirty());
    // No formatted key was added: the keys file is not written.
    EXPECT_FALSE(fs::exists(cache.path().fs()));
  }
  FormatCache cache = FormatCache::load(Path(root.path()), options);
  EXPECT_EQ(cache.changes_path().str(),
            fmt::format("{}/format/0.25.0/{:016x}.changes", root.path().string(),
                        format_options_hash(options)));
  const ChangeEntry *found = cache.find_change(key, text);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->formatted_text, "x <- 1\n");
  // The same key with another length or another text is no answer.
  EXPECT_EQ(cache.find_change(key, "x<-1\n\n"), nullptr);
  // This text has the same length as the stored one, so only the check hash can tell them apart.
  // It guards against handing out the formatted text of another file when two keys collide.
  EXPECT_EQ(cache.find_change(key, "y<-1\n"), nullptr);
  EXPECT_EQ(cache.find_change(key + 1, text), nullptr);
  // Another options set has its own file.
  EXPECT_EQ(
      FormatCache::load(Path(root.path()), FormatOptions{100, 2, {}, true}).find_change(key, text),
      nullptr);
}

TEST(CacheTest, AnEntryOfAFileThatNowHoldsOtherTextIsDropped) {
  ScratchDirectory root;
  const FormatOptions options{};
  {
    // The keys 1 and 2 are set by hand, since the test is about the link between a path and its
    // key, not about how keys are made.
    FormatCache cache = FormatCache::load(Path(root.path()), options);
    cache.insert_change(1, path_hash("a.R"), "a<-1\n", input_check_hash("a<-1\n"), "a <- 1\n", {});
    cache.insert_change(2, path_hash("b.R"), "b<-1\n", input_check_hash("b<-1\n"), "b <- 1\n", {});
    ASSERT_TRUE(cache.save().has_value());
  }
  const fs::path file = FormatCache::changes_file_path(Path(root.path()), options).fs();
  {
    // Seeing both files as they were changes nothing: no write.
    FormatCache cache = FormatCache::load(Path(root.path()), options);
    // Removed after loading, so the cache still knows both entries and a needless write would be
    // visible as a new file.
    fs::remove(file);
    cache.record_seen(path_hash("a.R"), 1);
    cache.record_seen(path_hash("b.R"), 2);
    EXPECT_FALSE(cache.dirty());
    ASSERT_TRUE(cache.save().has_value());
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(cache.save().has_value());
  }
  {
    FormatCache cache = FormatCache::load(Path(root.path()), options);
    // The previous block deleted the file without writing it again, so both entries have to be
    // stored anew before the next step.
    cache.insert_change(1, path_hash("a.R"), "a<-1\n", input_check_hash("a<-1\n"), "a <- 1\n", {});
    cache.insert_change(2, path_hash("b.R"), "b<-1\n", input_check_hash("b<-1\n"), "b <- 1\n", {});
    ASSERT_TRUE(cache.save().has_value());
  }
  {
    // a.R now holds another text (formatted, key 9): its entry goes.
    FormatCache cache = FormatCache::load(Path(root.path()), options);
    cache.record_seen(path_hash("a.R"), 9);
    EXPECT_TRUE(cache.dirty());
    ASSERT_TRUE(cache.save().has_value());
  }
  const auto decoded = decode_changes_file(read_bytes(file));
  ASSERT_TRUE(decoded.has_value());
  // The entry of b.R survives although that run never saw b.R: not being seen is no reason to drop
  // an entry, only being seen with another key is.
  ASSERT_EQ(decoded->entries.size(), 1U);
  EXPECT_EQ(decoded->entries[0].key, 2U);
}

TEST(CacheTest, TheWouldChangeTextsStayWithinTheirBound) {
  ScratchDirectory root;
  const FormatOptions options{};
  // Just over half, so one such text fits and two do not, for an odd bound as well: with a bound
  // of 10 or 11 this is 6, and two make 12.
  const std::uint64_t half = kMaxChangedBytes / 2 + 1;
  {
    // Larger than the bound on its own: not remembered.
    FormatCache cache = FormatCache::load(Path(root.path()), options);
    cache.insert_change(1, path_hash("big.R"), "x", input_check_hash("x"),
                        std::string(kMaxChangedBytes + 1, 'x'), {});
    // The oversized text is refused on insertion, before there is a save.
    EXPECT_EQ(cache.change_count(), 0U);
    cache.insert_change(2, path_hash("old.R"), "o", input_check_hash("o"), std::string(half, 'o'),
                        {});
    ASSERT_TRUE(cache.save().has_value());
  }
  {
    // Two halves do not fit: the entry used in this run stays.
    FormatCache cache = FormatCache::load(Path(root.path()), options);
    // The entry for old.R was loaded from the file and is not used in this run, so it is the one
    // that gives way when save has to meet the bound.
    cache.insert_change(3, path_hash("new.R"), "n", input_check_hash("n"), std::string(half, 'n'),
                        {});
    ASSERT_TRUE(cache.save().has_value());
  }
  FormatCache cache = FormatCache::load(Path(root.path()), options);
  EXPECT_EQ(cache.change_count(), 1U);
  EXPECT_NE(cache.find_change(3, "n"), nullptr);
  EXPECT_EQ(cache.find_change(2, "o"), nullptr);
}

TEST(CacheTest, SavingRemovesOnlyOtherVersionDirectories) {
  ScratchDirectory root;
  // A second scratch directory, so that the target of the link lies outside the cache root and a
  // removal that followed the link would be caught.
  ScratchDirectory outside_holder;
  const fs::path format = root.path() / "format";
  // The only real directory here whose name is another version, and so the only one whose contents
  // may be deleted. The entries below each fail one of the conditions: not a directory, not a
  // version name, or a link.
  write_bytes(format / "0.24.0" / "old.leb128", "x");
  write_bytes(format / "notes.txt", "keep");
  write_bytes(format / "2.0", "a plain file with a version name");
  write_bytes(format / "0.24.0-rc1" / "keep", "not a version name");
  write_bytes(format / "backup" / "keep", "not a version name");
  const fs::path outside = outside_holder.path() / "target";
  write_bytes(outside / "precious", "keep");
  fs::create_directory_symlink(outside, format / "1.0");

  // Nothing added: no save, nothing removed.
  FormatCache clean = FormatCache::load(Path(root.path()), FormatOptions{});
  ASSERT_TRUE(clean.save().has_value());
  // The clean-up is part of a save that writes; a clean cache leaves old directories in place.
  EXPECT_TRUE(fs::exists(format / "0.24.0"));

  FormatCache cache = FormatCache::load(Path(root.path()), FormatOptions{});
  cache.insert(9);
  ASSERT_TRUE(cache.save().has_value());
  EXPECT_FALSE(fs::exists(format / "0.24.0"));
  EXPECT_TRUE(fs::exists(format / "0.25.0"));
  EXPECT_TRUE(fs::exists(format / "notes.txt"));
  EXPECT_TRUE(fs::exists(format / "2.0"));
  EXPECT_TRUE(fs::exists(format / "0.24.0-rc1" / "keep"));
  EXPECT_TRUE(fs::exists(format / "backup" / "keep"));
  // The link is gone; what it pointed to is not.
  EXPECT_FALSE(fs::exists(fs::symlink_status(format / "1.0")));
  // The check above uses symlink_status because it looks at the link itself and does not follow
  // it. This one shows that the target's contents were not deleted through the link.
  EXPECT_EQ(read_bytes(outside / "precious"), "keep");
}

// The root is a regular file, so no directory can be made below it. Unlike missing permissions,
// this also fails for a privileged user. Loading from such a root is not an error; only the save
// reports it.
TEST(CacheTest, AnUnwritableRootFailsTheSaveWithAnIoError) {
  ScratchDirectory root;
  write_bytes(root.path() / "file", "not a directory");
  FormatCache cache = FormatCache::load(Path(root.path() / "file"), FormatOptions{});
  cache.insert(1);
  const Result<void> saved = cache.save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().to_string().starts_with("cache I/O error: "))
      << saved.error().to_string();
  // The key has not reached the disk, so the cache stays dirty and a later save would try again.
  EXPECT_TRUE(cache.dirty());
}

TEST(CacheTest, ACheckRunOpensTheCacheOnlyWhenAllowedAndLocated) {
  ScratchDirectory root;
  const FormatOptions options{};
  const Path configured(root.path() / "configured");
  // Of the first two arguments, the first has to be true and the second false for a cache to be
  // opened; a configured directory alone is not enough.
  EXPECT_FALSE(open_format_cache(false, false, configured, options).has_value());
  EXPECT_FALSE(open_format_cache(true, true, configured, options).has_value());
  const auto from_config = open_format_cache(true, false, configured, options);
  ASSERT_TRUE(from_config.has_value());
  EXPECT_EQ(from_config->path(), FormatCache::file_path(configured, options));

  // Without a configured directory the environment decides; with nothing to
  // go on the run has no cache.
  const char *saved_names[] = {"ORVEX_CACHE_DIR", "XDG_CACHE_HOME", "HOME"};
  std::vector<std::optional<std::string>> saved;
  for (const char *name : saved_names) {
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv or unsetenv has run. A null pointer, for an unset variable, is kept as nullopt
    // and so stays distinct from a variable set to an empty value.
    const char *value = std::getenv(name);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  ::setenv("ORVEX_CACHE_DIR", root.path().c_str(), 1);
  const auto from_environment = open_format_cache(true, false, std::nullopt, options);
  // Clears all three, since a value left in one of them could still give the next call a
  // directory.
  for (const char *name : saved_names) {
    ::unsetenv(name);
  }
  const auto from_nothing = open_format_cache(true, false, std::nullopt, options);
  // Puts the environment back before the assertions below, because a failing ASSERT leaves the
  // function at once and later tests in the process would see the changed variables. Variables
  // that were unset at the start were unset by the loop above.
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) {
      ::setenv(saved_names[i], saved[i]->c_str(), 1);
    }
  }
  ASSERT_TRUE(from_environment.has_value());
  EXPECT_EQ(from_environment->path(), FormatCache::file_path(Path(root.path()), options));
  EXPECT_FALSE(from_nothing.has_value());
}

} // namespace
} // namespace orvex::formatter::check
