/*
 * Packs a folder into an encrypted zip archive and unpacks one again, with libzip for the
 * container and zlib for one kind of AES entry. Packing lists the files, swaps in or adds content
 * from memory, registers a source per entry, and leaves reading and writing the data to zip_close.
 * Unpacking first turns the archive's directory into a plan, refusing bad names, types, sizes or a
 * lack of space, and only then creates files, one entry at a time. Failures return early as a
 * status, and small owner types release the handles on those paths.
 */
#include "engine/platform/ZipArchiver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "engine/platform/WriteFully.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Discards instead of closing: zip_close would write pending changes, so an early return from Pack
// leaves whatever stood at the archive path untouched.
struct ArchiveCloser {
  void operator()(zip_t* za) const {
    if (za != nullptr) zip_discard(za);
  }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// In Unpack an Entry is declared after its Archive and so is destroyed first, while the archive it
// reads from is still open.
struct EntryCloser {
  void operator()(zip_file_t* f) const {
    if (f != nullptr) zip_fclose(f);
  }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// Sole owner of a descriptor; copying is deleted because two owners would close the same number
// twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Leaves -1 behind, so the destructor skips the close and the caller can close by hand and see
  // its result.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// libzip's codes in the words a person reading an import failure needs.
std::string ErrorText(int code, int systemCode = 0) {
  switch (code) {
    case ZIP_ER_WRONGPASSWD:
      return "wrong password";
    case ZIP_ER_NOPASSWD:
      return "the archive is encrypted and no password was given";
    case ZIP_ER_CRC:
      return "damaged data (checksum mismatch)";
    case ZIP_ER_NOZIP:
      return "not a zip archive, or one cut short";
    case ZIP_ER_INCONS:
      return "the archive is damaged or truncated";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return "damaged data (invalid compressed data)";
    case ZIP_ER_ENCRNOTSUPP:
      return "an encryption method this system cannot read";
    case ZIP_ER_COMPNOTSUPP:
      return "a compression method this system cannot read";
    case ZIP_ER_READ:
    case ZIP_ER_EOF:
      return "the archive is truncated or unreadable";
    default: {
      zip_error_t e;
      zip_error_init_with_code(&e, code);
      std::string text = zip_error_strerror(&e);
      zip_error_fini(&e);
      // The system's reason is added only if libzip's text does not already contain it, which
      // avoids printing it twice.
      if (systemCode != 0 && text.find(std::strerror(systemCode)) == std::string::npos)
        text += std::string(": ") + std::strerror(systemCode);
      return text;
    }
  }
}

std::string ErrorText(zip_error_t* e) {
  return ErrorText(zip_error_code_zip(e), zip_error_code_system(e));
}

// A ZipCrypto entry checks its password against one byte only, so one wrong password in 256
// gets past that check and shows up later as data that does not inflate or add up.
std::string ReadErrorText(int code, int systemCode, bool zipCrypto) {
  if (zipCrypto && (code == ZIP_ER_CRC || code == ZIP_ER_ZLIB || code == ZIP_ER_COMPRESSED_DATA))
    return "wrong password (or damaged data)";
  return ErrorText(code, systemCode);
}

// Callers pass a kind where the cause matters: kResourceExhausted for limits and disk space,
// kInvalidArgument for refused entries. Everything else stays kUnknown.
absl::Status Fail(std::string why, absl::StatusCode kind = absl::StatusCode::kUnknown) {
  return absl::Status(kind, why);
}

absl::Status Cancelled() { return absl::CancelledError("cancelled"); }

// One future entry. The content pointer is borrowed from the caller's options and, when set, wins
// over the path.
struct FileToPack {
  std::string name;
  fs::path path;  // empty for content from memory
  const std::string* content = nullptr;
};

// A folder's own files in listing order, then each subfolder the same way. Symbolic links and
// other special files are not home data and are left out.
void ListFolder(const fs::path& folder, const std::string& prefix, std::vector<FileToPack>& out) {
  // Subfolders wait until the loop ends, which keeps a folder's own files ahead of deeper ones;
  // Pack relies on this to find where the top-level files stop. Folders get no entry of their own,
  // so an empty one leaves no trace in the archive.
  std::vector<std::pair<std::string, fs::path>> subfolders;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    // symlink_status looks at the link itself. Plain status would follow it and pack a target that
    // may lie outside the folder.
    const fs::file_status s = e.symlink_status();
    const std::string name = prefix + e.path().filename().string();
    if (fs::is_regular_file(s))
      out.push_back({name, e.path(), nullptr});
    else if (fs::is_directory(s))
      subfolders.emplace_back(name + "/", e.path());
  }
  // The name already ends in a slash and becomes the next prefix: "sub/" and a.txt give
  // "sub/a.txt".
  for (const auto& [name, path] : subfolders) ListFolder(path, name, out);
}

time_t LastWriteTime(const fs::path& path) {
  struct stat st {};
  // A file that cannot be examined gets the current time instead of failing the pack.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : time(nullptr);
}

// Shared by libzip's two callbacks during zip_close: the progress one records a refusal, the
// cancel one reports it. It lives on Pack's stack, so it has to outlast that call.
struct Progress {
  const std::function<bool(double)>* callback = nullptr;
  bool cancelled = false;
};

// The end-of-central-directory record alone: libzip writes no file for an archive without
// entries, yet an empty folder still makes a valid (empty) archive.
ZipResult WriteEmptyArchive(const fs::path& archive) {
  // The remaining 18 bytes are zero: no entries, no directory and no comment.
  static constexpr char kEmpty[22] = {'P', 'K', 5, 6};
  const fs::path temporary = archive.string() + ".tmp-empty";
  {
    // The inner block closes the file before the rename. fsync comes first so that the final name
    // does not appear before its data is on disk.
    Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0 || !WriteFully(fd.get(), kEmpty, sizeof kEmpty) || ::fsync(fd.get()) != 0)
      return Fail("cannot write " + archive.string() + ": " + std::strerror(errno));
  }
  std::error_code ec;
  fs::rename(temporary, archive, ec);
  if (ec) return Fail("cannot write " + archive.string() + ": " + ec.message());
  return ZipCounts{};
}

bool HasControlCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    // char may be signed: a UTF-8 byte such as 0xC3 would then be -61, below 0x20, and accented
    // names would be refused.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// WinZip AE-2 entries (7-Zip's AES archives) carry no CRC: their authentication code, which
// libzip checks while it decrypts, stands in for it. This libzip still compares their CRC of 0,
// so deflated ones are read decrypted but still compressed, and inflated here. (For stored ones
// it compares the CRC even then, and tells that failure from a wrong code by nothing.)
class Ae2EntryReader {
 public:
  Ae2EntryReader(zip_file_t* file, int32_t method) : file_(file), method_(method) {
    // Negative window bits select raw deflate, the form zip stores, without zlib's header and
    // checksum.
    if (method_ == ZIP_CM_DEFLATE) ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
  }
  ~Ae2EntryReader() {
    if (method_ == ZIP_CM_DEFLATE && ok_) inflateEnd(&z_);
  }
  Ae2EntryReader(const Ae2EntryReader&) = delete;
  Ae2EntryReader& operator=(const Ae2EntryReader&) = delete;

  // Uncompressed bytes into `out`: their count, 0 at the end, -1 with error() on failure.
  int64_t Read(char* out, size_t capacity) {
    if (method_ == ZIP_CM_STORE)
      return Fail(
          "stored without compression and without a checksum (an AES-2 entry), which "
          "this system cannot verify");
    if (method_ != ZIP_CM_DEFLATE) return Fail("a compression method this system cannot read");
    if (!ok_) return Fail("cannot start the decompressor");
    while (!ended_) {
      // Input is refilled only once zlib has used it all up, since next_in points into input_ and
      // a refill overwrites that buffer.
      if (z_.avail_in == 0 && !inputEnded_) {
        const int64_t n = Raw(input_, sizeof input_);
        if (n < 0) return -1;
        // A read of 0 marks the end of the input, yet inflate still runs because it may hold
        // output that did not fit earlier.
        inputEnded_ = n == 0;
        z_.next_in = reinterpret_cast<Bytef*>(input_);
        z_.avail_in = static_cast<uInt>(n);
      }
      z_.next_out = reinterpret_cast<Bytef*>(out);
      z_.avail_out = static_cast<uInt>(std::min<size_t>(capacity, 1u << 30));
      const int rc = inflate(&z_, Z_NO_FLUSH);
      // inflate lowers avail_out by what it wrote: a capacity of 262144 with 262000 left means 144
      // bytes were produced.
      const int64_t produced = static_cast<int64_t>(capacity - z_.avail_out);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        // The authentication code is checked when the encrypted data has been read to its end.
        char rest[512];
        int64_t n;
        // The drained bytes are thrown away; the loop exists for the negative result a failed
        // check gives. Skipping it would accept data whose code was never compared.
        while ((n = Raw(rest, sizeof rest)) > 0) {
        }
        if (n < 0) return -1;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return Fail("damaged data (invalid compressed data)");
      } else if (produced == 0 && inputEnded_) {
        return Fail("damaged data (the compressed data ends early)");
      }
      // Hands over partial output at once. The last bytes may arrive together with the stream's
      // end; the next call then finds ended_ set and returns 0.
      if (produced > 0) return produced;
    }
    return 0;
  }
  const std::string& error() const { return error_; }

 private:
  int64_t Raw(char* out, size_t capacity) {
    const zip_int64_t n = zip_fread(file_, out, capacity);
    if (n < 0) return Fail(ErrorText(zip_file_get_error(file_)));
    return n;
  }
  // Inside the class this hides the status-building Fail above: it keeps the text for error() and
  // returns the -1 that Read passes on.
  int64_t Fail(std::string why) {
    error_ = std::move(why);
    return -1;
  }

  // Borrowed: the caller's Entry closes it, and the destructor here touches only zlib's state.
  zip_file_t* file_;
  int32_t method_;
  z_stream z_{};
  bool ok_ = false;
  bool ended_ = false;
  bool inputEnded_ = false;
  char input_[64 * 1024];
  std::string error_;
};

}  // namespace

// The 1 asks about writing such entries, the same question Pack puts before it starts.
bool ZipArchiver::AesSupported() { return zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0; }

// Accepts relative, slash-separated names whose parts all stay below the target. "a/b.txt" and
// "dir/" pass; "a/../b", "a//b", "./a" and "/a" do not.
bool ZipArchiver::IsSafeEntryName(const std::string& name) {
  if (name.empty() || name.size() > 4096 || name.front() == '/') return false;
  if (name.find('\\') != std::string::npos || HasControlCharacter(name)) return false;
  // "C:..." is a drive on the systems whose tools might unpack the file later.
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return false;
  std::string_view rest(name);
  // Only one trailing slash is forgiven, as the mark of a folder. "dir//" becomes "dir/", whose
  // last part is empty and is refused.
  if (rest.back() == '/') rest.remove_suffix(1);
  while (true) {
    const size_t slash = rest.find('/');
    // With no slash left, substr takes the whole remainder, so the last part is checked before the
    // loop breaks.
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos)
      return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

ZipResult ZipArchiver::Pack(const fs::path& folder, const fs::path& archive,
                            const ZipPackOptions& options) {
  std::vector<FileToPack> files;
  try {
    // The directory iterator throws on an unreadable folder; the handler turns that into a status.
    ListFolder(folder, "", files);
  } catch (const fs::filesystem_error& e) {
    return Fail("cannot list " + folder.string() + ": " + e.code().message());
  }
  std::set<std::string> listed;
  for (FileToPack& f : files) {
    listed.insert(f.name);
    // An override replaces a listed file's data but keeps its place in the order. The pointer
    // refers into the caller's options, which outlive the zip_close that reads it.
    if (auto it = options.contentOverrides.find(f.name); it != options.contentOverrides.end())
      f.content = &it->second;
  }
  // Overrides without a file go after the folder's own files.
  size_t ownFiles = 0;
  while (ownFiles < files.size() && files[ownFiles].name.find('/') == std::string::npos) ++ownFiles;
  std::vector<FileToPack> extra;
  for (const auto& [name, content] : options.contentOverrides)
    if (!listed.contains(name)) extra.push_back({name, {}, &content});
  // With a, b and sub/c listed, ownFiles is 2 and an override named x goes in at index 2: a, b, x,
  // sub/c.
  files.insert(files.begin() + static_cast<std::ptrdiff_t>(ownFiles), extra.begin(), extra.end());
  if (files.empty()) return WriteEmptyArchive(archive);

  const zip_uint16_t method =
      options.encryption == ZipEncryption::Aes256 ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
  if (!zip_encryption_method_supported(method, 1))
    return Fail("this system's zip library cannot write the requested encryption");

  int code = 0;
  // ZIP_TRUNCATE ignores the entries of an existing archive, so the result holds just the files
  // listed above.
  Archive za(zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!za) return Fail("cannot create " + archive.string() + ": " + ErrorText(code, errno));

  ZipCounts result;
  for (const FileToPack& f : files) {
    zip_source_t* source = nullptr;
    if (f.content != nullptr)
      source = zip_source_buffer(za.get(), f.content->data(), f.content->size(), 0);
    else
      source = zip_source_file(za.get(), f.path.c_str(), 0, -1);
    if (source == nullptr)
      return Fail("cannot read " + f.name + ": " + ErrorText(zip_get_error(za.get())));
    // On success the archive owns the source, on failure the caller still does, hence the free in
    // the error branch alone.
    const zip_int64_t index = zip_file_add(za.get(), f.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return Fail("cannot add " + f.name + ": " + ErrorText(zip_get_error(za.get())));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    // ZipCrypto's password check byte is taken from the time of the data as its source reports
    // it, and readers compare it with the entry's time: the two must be the same, or the entry
    // reads as a wrong password. Content from memory is as new as the archive, even where it
    // stands for an older file on disk.
    time_t mtime = f.content != nullptr ? time(nullptr) : LastWriteTime(f.path);
    zip_stat_t st;
    zip_stat_init(&st);
    // The time reported by the source replaces the guess above whenever there is one.
    if (zip_source_stat(source, &st) == 0 && (st.valid & ZIP_STAT_MTIME) != 0) mtime = st.mtime;
    // External attributes keep the Unix mode in their upper 16 bits, hence the shift by 16; Unpack
    // reads the file type back from there.
    if (zip_set_file_compression(za.get(), i, ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(options.compressionLevel)) != 0 ||
        zip_file_set_encryption(za.get(), i, method, options.password.c_str()) != 0 ||
        zip_file_set_mtime(za.get(), i, mtime, 0) != 0 ||
        zip_file_set_external_attributes(za.get(), i, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(S_IFREG | 0644) << 16) != 0)
      return Fail("cannot set up entry " + f.name + ": " + ErrorText(zip_get_error(za.get())));
    ++result.entries;
    if (f.content != nullptr) {
      result.bytes += f.content->size();
    } else {
      std::error_code ec;
      result.bytes += fs::file_size(f.path, ec);
    }
  }

  Progress progress{&options.progress};
  // Without a callback nothing is registered, and cancelled stays false.
  if (options.progress) {
    zip_register_progress_callback_with_state(
        za.get(), 0.01,
        [](zip_t*, double done, void* state) {
          auto* p = static_cast<Progress*>(state);
          if (!(*p->callback)(done)) p->cancelled = true;
        },
        nullptr, &progress);
    zip_register_cancel_callback_with_state(
        za.get(),
        [](zip_t*, void* state) { return static_cast<Progress*>(state)->cancelled ? 1 : 0; },
        nullptr, &progress);
  }
  // Writes a temporary file beside the archive and renames it into place only when complete.
  if (zip_close(za.get()) != 0) {
    if (progress.cancelled) return Cancelled();
    return Fail("cannot write " + archive.string() + ": " + ErrorText(zip_get_error(za.get())));
  }
  (void)za.release();                    // zip_close freed it
  (void)::chmod(archive.c_str(), 0600);  // the archive may carry service credentials
  return result;
}

ZipResult ZipArchiver::Unpack(const fs::path& archive, const fs::path& target,
                              const std::string& password, const ZipUnpackLimits& limits,
                              const std::function<bool(double)>& progress) {
  int code = 0;
  // ZIP_CHECKCONS adds libzip's consistency checks between the directory and the entries, so
  // damage can show up before anything is planned.
  Archive za(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!za) return Fail(ErrorText(code, errno));

  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) return Fail("the archive is damaged");
  // Tested before the plan reserves memory in proportion to the count.
  if (static_cast<uint64_t>(count) > limits.maxEntries)
    return Fail("the archive has " + std::to_string(count) + " entries, more than the " +
                std::to_string(limits.maxEntries) + " allowed",
                absl::StatusCode::kResourceExhausted);

  // Everything is checked before the first byte is written.
  struct Planned {
    zip_uint64_t index;
    std::string name;
    uint64_t size;
    time_t mtime;
    bool folder;
    bool ae2WithoutCrc;
    int32_t method;
    bool zipCrypto;
  };
  std::vector<Planned> plan;
  plan.reserve(static_cast<size_t>(count));
  std::set<std::string> names, fileNames;
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0)
      return Fail("entry " + std::to_string(i) + ": " + ErrorText(zip_get_error(za.get())));
    const std::string name = st.name;
    std::string shown = name;
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    // The stored bytes too: libzip shows CP437 names translated, control bytes as symbols.
    const char* raw = zip_get_name(za.get(), index, ZIP_FL_ENC_RAW);
    if (!IsSafeEntryName(name) || raw == nullptr || !IsSafeEntryName(raw))
      return Fail("entry \"" + shown + "\" has a name that could write outside the home folder",
                  absl::StatusCode::kInvalidArgument);
    // The trailing slash is dropped so that "a" and "a/" collide: one path cannot be both a file
    // and a folder.
    std::string key = name;
    if (key.back() == '/') key.pop_back();
    if (!names.insert(key).second) return Fail("entry \"" + shown + "\" occurs twice", absl::StatusCode::kInvalidArgument);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za.get(), index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      // A plain file with mode 0644 has 0x81A4 in the upper half; masking leaves 0x8000, S_IFREG.
      // A symbolic link leaves 0xA000 and is refused. Zero means that no type was recorded and is
      // let through.
      const mode_t type = (attributes >> 16) & S_IFMT;
      if (type != 0 && type != S_IFREG && type != S_IFDIR)
        return Fail("entry \"" + shown + "\" is a link or special file, not a plain file",
                    absl::StatusCode::kInvalidArgument);
    }
    const bool folder = name.back() == '/';
    const uint64_t size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    if (!folder) fileNames.insert(name);
    total += size;
    if (total > limits.maxTotalBytes)
      return Fail("the archive unpacks to more than " + std::to_string(limits.maxTotalBytes >> 20) +
                  " MiB, the most allowed",
                  absl::StatusCode::kResourceExhausted);
    const bool aes =
        (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
        (st.encryption_method == ZIP_EM_AES_128 || st.encryption_method == ZIP_EM_AES_192 ||
         st.encryption_method == ZIP_EM_AES_256);
    // Empty data has a CRC of 0 by nature, so a zero counts as missing only for an entry with a
    // size.
    const bool noCrc = (st.valid & ZIP_STAT_CRC) != 0 && st.crc == 0 && size > 0;
    const int32_t method = (st.valid & ZIP_STAT_COMP_METHOD) != 0 ? st.comp_method : ZIP_CM_STORE;
    const bool zipCrypto = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
                           st.encryption_method == ZIP_EM_TRAD_PKWARE;
    plan.push_back({index, name, size, (st.valid & ZIP_STAT_MTIME) != 0 ? st.mtime : 0, folder,
                    aes && noCrc, method, zipCrypto});
  }
  // A file may not stand where another entry needs a folder.
  for (const std::string& name : names)
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1))
      if (fileNames.contains(name.substr(0, slash)))
        return Fail("entry \"" + name + "\" lies under a file entry", absl::StatusCode::kInvalidArgument);
  struct statvfs vfs {};
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. If the call fails,
  // the space check is skipped.
  if (::statvfs(target.c_str(), &vfs) == 0) {
    const uint64_t freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (total + limits.reserveBytes > freeBytes)
      return Fail("not enough free disk space: the archive unpacks to " +
                  std::to_string(total >> 20) + " MiB, " + std::to_string(freeBytes >> 20) +
                  " MiB are free",
                  absl::StatusCode::kResourceExhausted);
  }

  // The default password serves every entry opened below. With none given, an encrypted entry
  // fails when it is opened.
  if (!password.empty() && zip_set_default_password(za.get(), password.c_str()) != 0)
    return Fail(ErrorText(zip_get_error(za.get())));

  ZipCounts result;
  std::vector<char> buffer(size_t{256} * 1024);
  uint64_t done = 0;
  for (const Planned& p : plan) {
    const fs::path path = target / fs::path(p.name).relative_path();
    std::error_code ec;
    if (p.folder) {
      fs::create_directories(path, ec);
      if (ec) return Fail("cannot create folder " + p.name + ": " + ec.message());
      // Folder entries are created but not counted, so the result covers files alone, as it does
      // in Pack.
      continue;
    }
    // Parents are made here as well, because an archive need not have entries for its folders.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return Fail("cannot create folder for " + p.name + ": " + ec.message());
    // ZIP_FL_COMPRESSED yields the still-deflated bytes that Ae2EntryReader expects; other entries
    // come out of libzip fully decoded.
    Entry entry(zip_fopen_index(za.get(), p.index, p.ae2WithoutCrc ? ZIP_FL_COMPRESSED : 0));
    if (!entry) return Fail("entry \"" + p.name + "\": " + ErrorText(zip_get_error(za.get())));
    std::optional<Ae2EntryReader> ae2;
    if (p.ae2WithoutCrc) ae2.emplace(entry.get(), p.method);
    // O_EXCL and O_NOFOLLOW: nothing already there (a link among them) is written through.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return Fail("cannot create " + p.name + ": " + std::strerror(errno));
    uint64_t written = 0;
    while (true) {
      // Both readers follow one convention: a positive count, 0 at the end, negative on failure.
      // They differ in where the error text is kept.
      const int64_t n = ae2 ? ae2->Read(buffer.data(), buffer.size())
                            : zip_fread(entry.get(), buffer.data(), buffer.size());
      if (n < 0)
        return Fail("entry \"" + p.name + "\": " +
                    (ae2 ? ae2->error()
                         : ReadErrorText(zip_error_code_zip(zip_file_get_error(entry.get())),
                                         zip_error_code_system(zip_file_get_error(entry.get())),
                                         p.zipCrypto)));
      if (n == 0) break;
      written += static_cast<uint64_t>(n);
      // A recorded size that lies is a bomb in disguise.
      if (written > p.size)
        return Fail("entry \"" + p.name + "\" is larger than its recorded size");
      if (!WriteFully(fd.get(), buffer.data(), static_cast<size_t>(n)))
        return Fail("cannot write " + p.name + ": " + std::strerror(errno));
      done += static_cast<uint64_t>(n);
      // Progress is the share of the planned total: 50 of 200 bytes gives 0.25. A false answer
      // stops the work, and files already written stay in the target.
      if (progress && total > 0 && !progress(static_cast<double>(done) / total))
        return Cancelled();
    }
    // Together with the check inside the loop this demands exactly the recorded size.
    if (written != p.size) return Fail("entry \"" + p.name + "\" is shorter than recorded");
    // Ownership is given up first because zip_fclose frees the handle even when it reports an
    // error; the deleter would otherwise free it again.
    if (const int closed = zip_fclose(entry.release()); closed != 0)
      return Fail("entry \"" + p.name + "\": " + ReadErrorText(closed, 0, p.zipCrypto));
    // Times are set after the last write, which would have moved them. Zero stands for an entry
    // without a recorded time, and such a file keeps its creation time.
    if (p.mtime > 0) {
      const timespec times[2] = {{p.mtime, 0}, {p.mtime, 0}};
      ::futimens(fd.get(), times);
    }
    // Closed by hand because some file systems report a failed write only at this point, and the
    // destructor ignores the result.
    if (::close(fd.release()) != 0)
      return Fail("cannot write " + p.name + ": " + std::strerror(errno));
    ++result.entries;
    result.bytes += written;
  }
  return result;
}

}  // namespace engine
