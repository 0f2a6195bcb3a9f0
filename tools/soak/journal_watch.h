// What the store's journal and the stock tool's journal say, read as they
// grow. The store's journal may be compacted: its older history moved to
// vexilo-journal.1.jsonl and the journal replaced by a shorter one. Lines are
// therefore known by what they say (time, run, event and the file's
// identity), so that a line read again, in either file, counts once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vexilo::soak {

// How the soak and the journal both know a file: its name, size and digest.
std::string IdentityKey(const std::string& file, std::int64_t size, const std::string& digest);

struct JournalLine {
  std::string key;
  std::string event;
  std::string cause;
};

class StoreJournal {
 public:
  // Lines of `ignoredRun` are passed over (the soak's own older history).
  StoreJournal(std::string path, std::string olderPath, std::string ignoredRun);

  // The lines written since the last call (the older generation's first:
  // they are the older ones).
  std::vector<JournalLine> Update();
  // The outcome lines ("applied", "failed") seen for a file.
  int Outcomes(const std::string& key) const;
  // The last event seen for a file; empty when none.
  std::string LastEvent(const std::string& key) const;
  std::size_t UnreadableLines() const { return unreadable_; }

 private:
  struct Source {
    std::string path;
    ino_t inode = 0;
    off_t offset = 0;  // after the last whole line read
    std::string tail;  // the last bytes read, up to that line's end
  };
  void Read(Source& source, std::vector<JournalLine>& lines);
  void Take(std::string_view text, std::vector<JournalLine>& lines);

  std::string ignoredRun_;
  Source current_;
  Source older_;
  std::unordered_set<std::uint64_t> seen_;
  struct Known {
    int outcomes = 0;
    std::string last;
  };
  std::unordered_map<std::string, Known> known_;
  std::size_t unreadable_ = 0;
};

// The stock tool's journal: one line per posted item, the item number its
// third field.
class StockJournal {
 public:
  explicit StockJournal(std::string path) : path_(std::move(path)) {}
  void Update();
  int Postings(const std::string& item) const;
  std::size_t Lines() const { return lines_; }

 private:
  std::string path_;
  off_t offset_ = 0;
  std::size_t lines_ = 0;
  std::unordered_map<std::string, int> postings_;
};

}  // namespace vexilo::soak
