// The least a program can do to turn a GIV maintenance file into the scales'
// host-change file: one pass over the input, each data line converted as it
// is read and written through a buffer to a temporary file beside the
// target, synced and renamed over it. The PLM benchmark runs it next to an
// unattended PLM run of the importer, as the floor to compare with, and
// checks that both write the same bytes.
//
// Usage: plm_one_pass INPUT OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "intake/fields.h"

namespace {

constexpr char kSeparator = static_cast<char>(0xFD);

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

class Output {
 public:
  explicit Output(int fd) : fd_(fd) { buffer_.reserve(kSize); }
  void Append(std::string_view text) {
    if (buffer_.size() + text.size() > kSize) Flush();
    buffer_.append(text);
  }
  void Put(char c) { Append(std::string_view(&c, 1)); }
  bool Flush() {
    ok_ = ok_ && WriteAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok_;
  }

 private:
  static constexpr std::size_t kSize = 1 << 16;
  int fd_;
  std::string buffer_;
  bool ok_ = true;
};

// A value as the scales take it: trimmed, separator and line breaks as spaces.
std::string Value(std::string_view cell) {
  std::string value = vexilo::Trimmed(cell);
  for (char& c : value) {
    if (c == kSeparator || c == '\r' || c == '\n') c = ' ';
  }
  return value;
}

// One data line: the cells as the detail list shows them (key and
// description converted), then the record from the GIV columns.
void Convert(std::string_view line, Output& out) {
  const std::vector<std::string_view> fields = vexilo::SplitFields(line, 39);
  const auto field = [&](std::size_t i) {
    return i < fields.size() ? fields[i] : std::string_view();
  };
  const std::string sku = line.find(',') != std::string_view::npos ? vexilo::KeyText(field(0), 5)
                                                                   : std::string(field(0));
  const std::string description =
      fields.size() > 2 ? vexilo::DescriptionText(field(2), 24) : std::string();
  std::string code = std::string(12, '0') + Value(sku);
  code = code.substr(code.size() - 12);
  char price[32];
  std::snprintf(price, sizeof price, "%5.5d", vexilo::ScaledInt(vexilo::Trimmed(field(3))) / 10);
  const auto put = [&](std::string_view tag, std::string_view value) {
    out.Append(tag);
    out.Append(value);
    out.Put(kSeparator);
  };
  put("SPIA", "");
  put("DNO", Value(field(8)));
  put("PNO", Value(field(5)));
  put("UPC", code);
  put("DN1", Value(description));
  put("DN2", Value(field(13)));
  put("UPR", price);
  put("UMELB", "");
  put("WTA", "");
  out.Append("\r\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plm_one_pass INPUT OUTPUT\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  const std::string target = argv[2];
  const std::string temp = target + ".tmp";
  const int outFd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (in < 0 || outFd < 0) return 1;
  Output out(outFd);

  // Lines by the maintenance files' text rules: LF ends a line, a CR before
  // it belongs to the end, Ctrl-Z ends the file. Header lines (not starting
  // with a digit) count only before the first data line.
  std::string pending;
  bool rows = false;
  bool ended = false;
  const auto line = [&](std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.size() < 20) return;
    if (!rows && (text[0] < '0' || text[0] > '9')) return;
    rows = true;
    Convert(text, out);
  };
  std::vector<char> chunk(1 << 20);
  while (!ended) {
    const ssize_t n = ::read(in, chunk.data(), chunk.size());
    if (n < 0) return 1;
    if (n == 0) break;
    std::string_view data(chunk.data(), static_cast<std::size_t>(n));
    const std::size_t ctrlZ = data.find('\x1A');
    if (ctrlZ != std::string_view::npos) {
      data = data.substr(0, ctrlZ);
      ended = true;
    }
    for (;;) {
      const std::size_t feed = data.find('\n');
      if (feed == std::string_view::npos) break;
      if (pending.empty()) {
        line(data.substr(0, feed));
      } else {
        pending.append(data.substr(0, feed));
        line(pending);
        pending.clear();
      }
      data.remove_prefix(feed + 1);
    }
    pending.append(data);
  }
  if (!pending.empty()) line(pending);
  if (!out.Flush() || ::fsync(outFd) != 0 || ::close(outFd) != 0) return 1;
  if (::rename(temp.c_str(), target.c_str()) != 0) return 1;
  const std::string directory =
      target.substr(0, target.rfind('/') == std::string::npos ? 0 : target.rfind('/'));
  const int dirFd =
      ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  ::close(in);
  return 0;
}
