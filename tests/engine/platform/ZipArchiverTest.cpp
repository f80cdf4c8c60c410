/*
 * Packs small folders into password-protected zips, unpacks them again and compares the trees, so
 * that the archiver is held to what other zip programs write and read. Python's zipfile, unzip,
 * zip and 7-Zip act as the second opinion, and tests that need a missing command-line tool skip
 * themselves. Python also builds the malformed archives, while damaged ones are made by changing
 * bytes of a good one. Each test works in its own TempDir and unpacks into a folder that it has
 * just created, because leftovers would blur the comparison. Failures are judged by the status
 * kind or by words in its message.
 */
#include <sys/stat.h>

#include <chrono>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/ZipTestTools.h"
#include "engine/platform/ZipArchiver.h"

namespace engine {
namespace {

using namespace ziptest;
constexpr const char* kPassword = "Havrelo-HomeData";

// A small home-like folder: two files at the top, one in a subfolder, one in a sub-subfolder.
void MakeFolder(const fs::path& dir) {
  // Nothing here creates a directory, so WriteFile has to make the missing parents, dir included.
  // The contents cover different paths through the compressor: random bytes that hardly shrink, a
  // long run of one letter followed by random bytes, and a file of zero length.
  WriteFile(dir / "HomeData.gd", RandomBytes(700, 1));
  WriteFile(dir / "MeshPoints0f0e", std::string(50000, 'a') + RandomBytes(20000, 2));
  WriteFile(dir / "sub" / "MeshDensityPoints0f0e", RandomBytes(3000, 3));
  WriteFile(dir / "sub" / "deeper" / "empty", "");
}

// ZipCrypto is the default because both Python's zipfile and unzip can decrypt it, whereas neither
// reads AES. Tests that don't care about the encryption therefore work on every build, even where
// AesSupported is false.
ZipPackOptions Options(ZipEncryption encryption = ZipEncryption::ZipCrypto) {
  ZipPackOptions o;
  o.password = kPassword;
  o.encryption = encryption;
  return o;
}

TEST(ZipArchiverTest, EntriesAreRelativeNamesInFolderOrderWithSizesTimesDeflateAndZipCrypto) {
  TempDir t;
  const fs::path src = t.path() / "src";
  MakeFolder(src);
  // Times that a zip can hold exactly (even seconds).
  for (const auto& e : fs::recursive_directory_iterator(src))
    if (e.is_regular_file()) {
      // The first element is the access time and the second the modification time. Only the second
      // matters for the zip, but the call takes both.
      const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
      ::utimensat(AT_FDCWD, e.path().c_str(), times, 0);
    }
  const ZipResult r = ZipArchiver::Pack(src, t.path() / "a.zip", Options());
  // The result must be checked before r-> is used, since a failed result holds a status and no
  // value. ASSERT leaves the test here instead of going on to read a missing archive.
  ASSERT_TRUE(r.ok()) << r.status();
  EXPECT_EQ(r->entries, 4u);

  // The order the archiver promises: a folder's own files as listed, then its subfolders.
  std::vector<std::string> expected;
  // The expected order is taken from a fresh directory_iterator over the unchanged folder, not
  // from a sorted list, because the file system decides how the two top files are listed. The
  // subfolder entries can be written out by hand, as each folder holds just one file.
  for (const auto& e : fs::directory_iterator(src))
    if (e.is_regular_file()) expected.push_back(e.path().filename().string());
  expected.push_back("sub/MeshDensityPoints0f0e");
  expected.push_back("sub/deeper/empty");

  // Python reads the archive independently of our own unpacker and hands its findings back in a
  // JSON file. Contents travel as hex because JSON strings cannot carry arbitrary bytes. Reading
  // an entry also makes zipfile check its CRC.
  ASSERT_TRUE(Python(t.path(), R"(
import json, time, zipfile
z = zipfile.ZipFile(')" + (t.path() / "a.zip").string() +
                                   R"(')
z.setpassword(b')" + kPassword + R"(')
out = []
for i in z.infolist():
    out.append({"name": i.filename, "size": i.file_size, "method": i.compress_type,
                "encrypted": bool(i.flag_bits & 1), "time": list(i.date_time),
                "data": z.read(i).hex()})
open(')" + (t.path() / "info.json").string() +
                                   R"(', 'w').write(json.dumps(out))
)"));
  const auto info = nlohmann::json::parse(ReadFile(t.path() / "info.json"));
  ASSERT_EQ(info.size(), expected.size());
  // Zip entries record local time without a zone, so the expected value has to be broken down with
  // localtime_r and not as UTC. Below, tm_year counts from 1900 and tm_mon from 0, hence the added
  // 1900 and 1.
  std::tm tm{};
  const time_t when = 1700000000;
  localtime_r(&when, &tm);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    const auto& e = info[i];
    EXPECT_EQ(e["name"], expected[i]);
    const std::string bytes = ReadFile(src / expected[i]);
    EXPECT_EQ(e["size"], bytes.size());
    // This holds for the empty file too: it must be marked as deflated and encrypted like the
    // others, not quietly stored.
    EXPECT_EQ(e["method"], 8);  // Deflate
    EXPECT_TRUE(e["encrypted"]);
    EXPECT_EQ(e["time"], (std::vector<int>{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                           tm.tm_min, tm.tm_sec}));
    std::string hex;
    // The loop variable must be unsigned: a negative char would be widened to int and print as
    // ffffffxx. Two padded lower-case digits match Python's hex(), so byte 10 becomes 0a, and h
    // needs a third place for the terminator.
    for (unsigned char c : bytes) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", c);
      hex += h;
    }
    EXPECT_EQ(e["data"], hex);
  }
}

TEST(ZipArchiverTest, OurArchivesOpenWithUnzipAnd7Zip) {
  if (!HaveTool("/usr/bin/unzip") || !HaveTool("/usr/bin/7z")) GTEST_SKIP() << "zip tools missing";
  TempDir t;
  const fs::path src = t.path() / "src";
  MakeFolder(src);
  for (const ZipEncryption enc : {ZipEncryption::ZipCrypto, ZipEncryption::Aes256}) {
    // AES depends on how the zip library was built, so a build without it still runs the ZipCrypto
    // round.
    if (enc == ZipEncryption::Aes256 && !ZipArchiver::AesSupported()) continue;
    const fs::path zip = t.path() / "a.zip";
    ASSERT_TRUE(ZipArchiver::Pack(src, zip, Options(enc)).ok());
    const fs::path byUnzip = t.path() / "unzip", by7z = t.path() / "7z";
    // Both extractors ask before they overwrite a file, so the second round must not find the
    // output of the first.
    fs::remove_all(byUnzip);
    fs::remove_all(by7z);
    // Info-ZIP's unzip reads no AES.
    if (enc == ZipEncryption::ZipCrypto) {
      ASSERT_TRUE(Shell("unzip -P " + std::string(kPassword) + " " + zip.string() + " -d " +
                        byUnzip.string()));
      EXPECT_EQ(Snapshot(byUnzip), Snapshot(src));
    }
    ASSERT_TRUE(
        Shell("7z x -p" + std::string(kPassword) + " -o" + by7z.string() + " " + zip.string()));
    EXPECT_EQ(Snapshot(by7z), Snapshot(src));
    // 7-Zip's test mode must report failure for a wrong password. This also shows that the entries
    // really are encrypted, since an unencrypted archive would pass with any password.
    EXPECT_FALSE(Shell("7z t -pwrong " + zip.string()));
  }
}

TEST(ZipArchiverTest, ArchivesOfInfoZipAnd7ZipUnpackWithFolderEntriesAndSubfolders) {
  if (!HaveTool("/usr/bin/zip") || !HaveTool("/usr/bin/7z")) GTEST_SKIP() << "zip tools missing";
  TempDir t;
  const fs::path src = t.path() / "src";
  MakeFolder(src);
  struct Case {
    const char* name;
    std::string command;
  };
  const std::string pw = kPassword;
  // Each command first changes into src, so that entry names are relative to it, and writes the
  // archive one level up, so that the archive never becomes part of its own contents.
  const std::vector<Case> cases = {
      // -r stores the folders as entries of their own.
      {"zip -P", "cd " + src.string() + " && zip -r -3 -P " + pw + " ../made.zip ."},
      {"7z ZipCrypto",
       "cd " + src.string() + " && 7z a -tzip -p" + pw + " -mem=ZipCrypto ../made.zip ."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tools add to an archive that already exists. Without this the second case would update
    // the damaged file which the first one left behind.
    fs::remove(t.path() / "made.zip");
    ASSERT_TRUE(Shell(c.command));
    const fs::path out = t.path() / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    const ZipResult r = ZipArchiver::Unpack(t.path() / "made.zip", out, kPassword);
    ASSERT_TRUE(r.ok()) << r.status();
    EXPECT_EQ(Snapshot(out), Snapshot(src));
    // Damage in the data is found (for AES by its authentication code).
    std::string bytes = ReadFile(t.path() / "made.zip");
    // The first match is the name in the entry's local header, directly ahead of its data. The
    // 50000 equal letters shrink to very little, so 2000 bytes further on lies within the 20000
    // random bytes, far from any header.
    const size_t at = bytes.find("MeshPoints0f0e") + 2000;
    bytes[at] ^= 0x04;
    WriteFile(t.path() / "made.zip", bytes);
    fs::remove_all(out);
    fs::create_directories(out);
    EXPECT_FALSE(ZipArchiver::Unpack(t.path() / "made.zip", out, kPassword).ok());
  }
}

// 7-Zip's AES archives are WinZip AE-2: no CRC, an authentication code instead. A home's files
// are text and compress, so 7-Zip deflates them.
TEST(ZipArchiverTest, SevenZipAes256ArchivesOfAHomeUnpackAndTheirDamageIsFound) {
  if (!HaveTool("/usr/bin/7z")) GTEST_SKIP() << "7-Zip missing";
  TempDir t;
  const fs::path src = t.path() / "src";
  std::string points;
  // Produces lines such as "0.020000 1.50 -2.00 10 20 30", about 150 KB that repeat enough for
  // 7-Zip to choose deflate. That choice matters, because the end of this test shows that stored
  // entries are treated differently.
  for (int i = 0; i < 5000; ++i) points += std::to_string(i * 0.02) + " 1.50 -2.00 10 20 30\n";
  WriteFile(src / "HomeData.gd", std::string(3000, 'h'));
  WriteFile(src / "MeshPoints0f0e", points);
  WriteFile(src / "sub" / "MeshDensityPoints0f0e", points.substr(0, 9000));
  const fs::path zip = t.path() / "aes.zip";
  ASSERT_TRUE(
      Shell("cd " + src.string() + " && 7z a -tzip -p" + kPassword + " -mem=AES256 ../aes.zip ."));
  fs::create_directories(t.path() / "out");
  const ZipResult r = ZipArchiver::Unpack(zip, t.path() / "out", kPassword);
  ASSERT_TRUE(r.ok()) << r.status();
  EXPECT_EQ(Snapshot(t.path() / "out"), Snapshot(src));

  fs::remove_all(t.path() / "out");
  fs::create_directories(t.path() / "out");
  EXPECT_FALSE(ZipArchiver::Unpack(zip, t.path() / "out", "wrong password").ok());
  // Every round starts again from the intact archive, so just one bit differs. Leaving out the
  // last 300 bytes before scaling keeps the offsets away from the end, where the central directory
  // lies.
  for (const double at : {0.2, 0.5, 0.8}) {
    std::string bytes = ReadFile(zip);
    bytes[static_cast<size_t>(at * static_cast<double>(bytes.size() - 300))] ^= 0x08;
    WriteFile(t.path() / "bad.zip", bytes);
    fs::remove_all(t.path() / "out");
    fs::create_directories(t.path() / "out");
    EXPECT_FALSE(ZipArchiver::Unpack(t.path() / "bad.zip", t.path() / "out", kPassword).ok())
        << "flip at " << at;
  }
  // Stored (incompressible) AE-2 entries cannot be verified by this libzip: refused, not trusted.
  WriteFile(src / "HomeData.gd", RandomBytes(3000, 9));
  // The new random HomeData.gd does not compress, so 7-Zip stores it. The old archive has to go
  // first, or 7-Zip would update it in place. The other two files still deflate, which means that
  // a single stored entry is enough to have the whole archive refused.
  fs::remove(zip);
  ASSERT_TRUE(
      Shell("cd " + src.string() + " && 7z a -tzip -p" + kPassword + " -mem=AES256 ../aes.zip ."));
  fs::remove_all(t.path() / "out");
  fs::create_directories(t.path() / "out");
  const ZipResult stored = ZipArchiver::Unpack(zip, t.path() / "out", kPassword);
  EXPECT_FALSE(stored.ok());
  EXPECT_NE(std::string(stored.status().message()).find("cannot verify"), std::string::npos)
      << stored.status();
}

TEST(ZipArchiverTest, WrongPasswordTruncationAndBitFlipsFailWithAReason) {
  TempDir t;
  const fs::path src = t.path() / "src";
  WriteFile(src / "MeshPoints", RandomBytes(200000, 7));
  const fs::path zip = t.path() / "a.zip";
  ASSERT_TRUE(ZipArchiver::Pack(src, zip, Options()).ok());
  const std::string good = ReadFile(zip);

  // Writes the given bytes as an archive and unpacks them into an emptied folder, so no call can
  // trip over files left by an earlier one. The intact archive stays in a.zip and in good, and
  // every damaged variant is derived from those.
  auto unpack = [&](const std::string& bytes, const std::string& password) {
    WriteFile(t.path() / "bad.zip", bytes);
    const fs::path out = t.path() / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    return ZipArchiver::Unpack(t.path() / "bad.zip", out, password);
  };
  // ZipCrypto checks a password against one byte, so about one wrong password in 256 gets as far
  // as the data: every one of them must still fail, and be told as a password problem.
  for (int i = 0; i < 2000; ++i) {
    // Of 2000 wrong passwords about 8 can be expected to pass the one-byte check (2000 / 256), so
    // the later failure path is really exercised. ASSERT ends the test at the first miss instead
    // of repeating the message for the rest.
    const fs::path out = t.path() / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    const ZipResult r = ZipArchiver::Unpack(zip, out, "not the password " + std::to_string(i));
    ASSERT_FALSE(r.ok()) << i;
    ASSERT_NE(std::string(r.status().message()).find("wrong password"), std::string::npos)
        << i << ": " << r.status();
  }
  // Half the file has lost the central directory, which sits at the end. Cutting 10 bytes leaves
  // only 12 of the 22 bytes of the end record that a reader looks for first. The empty file has no
  // structure at all.
  EXPECT_FALSE(unpack(good.substr(0, good.size() / 2), kPassword).ok());
  EXPECT_FALSE(unpack(good.substr(0, good.size() - 10), kPassword).ok());
  EXPECT_FALSE(unpack("", kPassword).ok());
  // Flips inside the entry's data: the checksum (or the inflater) must catch each.
  for (const double at : {0.1, 0.3, 0.5, 0.7, 0.9}) {
    std::string bad = good;
    // With roughly 200000 bytes of data the flips land between about 20000 and 180000, well past
    // the local header and short of the central directory.
    bad[static_cast<size_t>(at * static_cast<double>(good.size() - 200))] ^= 0x10;
    const ZipResult r = unpack(bad, kPassword);
    EXPECT_FALSE(r.ok()) << "flip at " << at;
    EXPECT_FALSE(std::string(r.status().message()).empty());
  }
  // A flip anywhere must not crash or hang, whatever it yields.
  for (size_t i = 0; i < good.size(); i += good.size() / 97 + 1) {
    std::string bad = good;
    bad[i] ^= 0x01;
    (void)unpack(bad, kPassword);
  }
  // The intact bytes must still unpack through the same helper; otherwise the failures above could
  // come from the helper and not from the damage.
  EXPECT_TRUE(unpack(good, kPassword).ok());
}

TEST(ZipArchiverTest, HostileEntriesAreRefusedBeforeAnythingIsWritten) {
  TempDir t;
  struct Case {
    const char* what;
    std::string python;  // statements on an open ZipFile z
  };
  // The statements are unescaped twice, first by C++ and then by Python: four backslashes here
  // become one in the entry name. For the link, create_system 3 marks the entry as made on Unix,
  // and the upper 16 bits of external_attr hold the file mode, where 0o120000 means symbolic link.
  const std::vector<Case> cases = {
      {"dot-dot", "z.writestr('../evil', b'x')"},
      {"dot-dot inside", "z.writestr('a/../../evil', b'x')"},
      {"absolute", "z.writestr(zipfile.ZipInfo('/tmp/evil'), b'x')"},
      {"backslash", "z.writestr('..\\\\evil', b'x')"},
      {"drive letter", "z.writestr('C:evil', b'x')"},
      {"control character", "z.writestr('ok\\x01name', b'x')"},
      {"dot part", "z.writestr('./evil', b'x')"},
      {"duplicate", "z.writestr('HomeData.gd', b'x'); z.writestr('HomeData.gd', b'y')"},
      {"symbolic link",
       "i = zipfile.ZipInfo('link'); i.create_system = 3; i.external_attr = 0o120777 << 16; "
       "z.writestr(i, '/etc/passwd')"},
      {"file under a file", "z.writestr('a', b'x'); z.writestr('a/b', b'y')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path zip = t.path() / "hostile.zip";
    // Every archive begins with a harmless entry. An unpacker that checked names one by one while
    // writing would already have put "first" on disk when it met the bad one, and the is_empty
    // check below would notice.
    ASSERT_TRUE(Python(t.path(),
                       "import zipfile, warnings\nwarnings.simplefilter('ignore')\n"
                       "z = zipfile.ZipFile('" +
                           zip.string() +
                           "', 'w')\n"
                           "z.writestr('first', b'written only if all is well')\n" +
                           c.python + "\nz.close()\n"));
    // The output folder sits one level down in stage, so that "../evil" and "a/../../evil" would
    // both come out as stage/evil, where the last check of the loop looks for it.
    const fs::path out = t.path() / "stage" / "out";
    fs::remove_all(t.path() / "stage");
    fs::create_directories(out);
    const ZipResult r = ZipArchiver::Unpack(zip, out, kPassword);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(std::string(r.status().message()).empty());
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_FALSE(fs::exists(t.path() / "stage" / "evil"));
  }
}

TEST(ZipArchiverTest, BombsAndTooManyEntriesStopBeforeTheDiskFills) {
  TempDir t;
  const fs::path out = t.path() / "out";
  // 256 MiB of zeros in about 250 KiB; the cap is 32 MiB.
  ASSERT_TRUE(Python(t.path(),
                     "import zipfile\n"
                     "z = zipfile.ZipFile('" +
                         (t.path() / "bomb.zip").string() +
                         "', 'w', zipfile.ZIP_DEFLATED)\n"
                         "z.writestr('MeshPoints', bytes(256 << 20))\nz.close()\n"));
  ZipUnpackLimits limits;
  // The cap is 33,554,432 bytes, an eighth of what the archive unpacks to. The refusal must carry
  // its own status code, name the limit in MiB and leave nothing in the folder.
  limits.maxTotalBytes = 32u << 20;
  fs::create_directories(out);
  ZipResult r = ZipArchiver::Unpack(t.path() / "bomb.zip", out, kPassword, limits);
  EXPECT_EQ(r.status().code(), absl::StatusCode::kResourceExhausted) << r.status();
  EXPECT_NE(std::string(r.status().message()).find("MiB"), std::string::npos) << r.status();
  EXPECT_TRUE(fs::is_empty(out));

  // A recorded size that understates the content: the copy stops where the record ends.
  ASSERT_TRUE(Python(t.path(), R"(
import struct, zipfile
p = ')" + (t.path() / "liar.zip").string() +
                                   R"('
z = zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED); z.writestr('MeshPoints', bytes(8 << 20)); z.close()
b = bytearray(open(p, 'rb').read())
struct.pack_into('<I', b, 22, 1000)
c = b.find(b'PK\x01\x02'); struct.pack_into('<I', b, c + 24, 1000)
open(p, 'wb').write(b)
)"));
  fs::remove_all(out);
  fs::create_directories(out);
  r = ZipArchiver::Unpack(t.path() / "liar.zip", out, kPassword);
  EXPECT_FALSE(r.ok());
  // The script wrote 1000 over the uncompressed size in both places that record it, offset 22 of
  // the local header and offset 24 of the central record, while the content is 8 MiB. A partial
  // file may remain after the failure, so the test only bounds its size: 256 KiB is a
  // thirty-second of the content.
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    if (e.is_regular_file()) {
      EXPECT_LE(fs::file_size(e.path()), 256u << 10);
    }
  }

  ASSERT_TRUE(Python(t.path(),
                     "import zipfile\n"
                     "z = zipfile.ZipFile('" +
                         (t.path() / "many.zip").string() +
                         "', 'w')\n"
                         "[z.writestr('f%d' % i, b'x') for i in range(11)]\nz.close()\n"));
  // Resetting the limits restores the default byte cap, so only the entry count can cause the
  // refusal. Eleven entries against a limit of ten test the first count that is too many.
  limits = {};
  limits.maxEntries = 10;
  fs::remove_all(out);
  fs::create_directories(out);
  r = ZipArchiver::Unpack(t.path() / "many.zip", out, kPassword, limits);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(fs::is_empty(out));
}

TEST(ZipArchiverTest, ContentOverridesReplaceOrAddEntriesAndAnEmptyFolderMakesAnEmptyArchive) {
  TempDir t;
  const fs::path src = t.path() / "src";
  MakeFolder(src);
  // The file on disk was saved hours ago: the entry made from memory must still decrypt (its
  // password check byte comes from the entry's time in this encryption).
  fs::last_write_time(src / "HomeData.gd", fs::file_time_type::clock::now() - std::chrono::hours(5));
  // Overrides are keyed by entry name. HomeData.gd exists in the folder, so its content is
  // replaced; "added" does not, so it becomes a new entry.
  ZipPackOptions o = Options();
  o.contentOverrides["HomeData.gd"] = "from memory";
  o.contentOverrides["added"] = "also from memory";
  ASSERT_TRUE(ZipArchiver::Pack(src, t.path() / "a.zip", o).ok());
  fs::create_directories(t.path() / "out");
  ASSERT_TRUE(ZipArchiver::Unpack(t.path() / "a.zip", t.path() / "out", kPassword).ok());
  auto expected = Snapshot(src);
  expected["HomeData.gd"] = "from memory";
  expected["added"] = "also from memory";
  EXPECT_EQ(Snapshot(t.path() / "out"), expected);
  EXPECT_EQ(ReadFile(src / "HomeData.gd").size(), 700u);  // the file itself is untouched

  // An archive without entries is still a valid zip: packing an empty folder and unpacking the
  // result must both succeed, not be taken for damage.
  fs::create_directories(t.path() / "empty");
  ASSERT_TRUE(ZipArchiver::Pack(t.path() / "empty", t.path() / "e.zip", Options()).ok());
  fs::create_directories(t.path() / "out2");
  const ZipResult r = ZipArchiver::Unpack(t.path() / "e.zip", t.path() / "out2", kPassword);
  EXPECT_TRUE(r.ok()) << r.status();
  EXPECT_TRUE(fs::is_empty(t.path() / "out2"));
}

// A progress callback that says stop ends packing and unpacking as cancelled, which a caller
// tells from a failure by its kind; a cancelled pack leaves no archive.
TEST(ZipArchiverTest, AStopFromTheProgressCallbackIsCancelled) {
  TempDir t;
  const fs::path src = t.path() / "src";
  MakeFolder(src);
  ASSERT_TRUE(ZipArchiver::Pack(src, t.path() / "made.zip", Options()).ok());
  // Returning false asks for the stop. It does so on the first call, so both directions have to
  // consult the callback at least once even for a folder this small, or they would finish and
  // report success.
  const auto stop = [](double) { return false; };
  ZipPackOptions o = Options();
  o.progress = stop;
  const ZipResult packed = ZipArchiver::Pack(src, t.path() / "stopped.zip", o);
  EXPECT_EQ(packed.status().code(), absl::StatusCode::kCancelled) << packed.status();
  EXPECT_FALSE(fs::exists(t.path() / "stopped.zip"));
  fs::create_directories(t.path() / "out");
  const ZipResult unpacked =
      ZipArchiver::Unpack(t.path() / "made.zip", t.path() / "out", kPassword, {}, stop);
  EXPECT_EQ(unpacked.status().code(), absl::StatusCode::kCancelled) << unpacked.status();
}

// Names are judged by their parts between slashes. A trailing slash is allowed because it marks a
// folder entry, while an empty part elsewhere, a "." or ".." part, a backslash, a colon or a
// control character is refused. "a/../b" fails although it would resolve to a place inside the
// folder.
TEST(ZipArchiverTest, SafeEntryNames) {
  for (const char* name : {"HomeData.gd", "a/b", "sub/", "MeshPoints0a-1", "a b/c.d"})
    EXPECT_TRUE(ZipArchiver::IsSafeEntryName(name)) << name;
  for (const char* name :
       {"", "/a", "../a", "a/..", "a/../b", "./a", "a//b", "a\\b", "C:x", "a/c:d", "x\n", "\x7f"})
    EXPECT_FALSE(ZipArchiver::IsSafeEntryName(name)) << name;
}

}  // namespace
}  // namespace engine
