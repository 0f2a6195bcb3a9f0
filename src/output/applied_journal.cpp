#include "output/applied_journal.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "intake/text_lines.h"
#include "platform/file_ops.h"
#include "platform/system.h"

namespace vexilo {

namespace {

bool SameFile(const nlohmann::json& line, const FileIdentity& file) {
  return line.value("kind", "") == file.kind && line.value("file", "") == file.file &&
         line.value("size", std::int64_t{-1}) == file.size && line.value("mtime", std::int64_t{-1}) == file.mtime &&
         line.value("digest", "") == file.digest;
}

}  // namespace

AppliedJournal::AppliedJournal(std::string pathText, std::string runId)
    : pathText_(std::move(pathText)), runId_(std::move(runId)) {}

bool AppliedJournal::Append(const FileIdentity& file, const JournalEvent& event, std::string& error) const {
  nlohmann::json line = {{"time", platform::FormatUtc(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ")},       {"run", runId_},         {"kind", file.kind},
                         {"file", file.file},      {"size", file.size},     {"mtime", file.mtime},
                         {"digest", file.digest},  {"event", event.event},  {"records", event.records},
                         {"of", event.of},         {"archive", event.archive}, {"cause", event.cause}};
  // Names and causes may hold any byte: invalid UTF-8 is replaced, never a
  // reason to lose the line.
  const platform::OpResult written =
      platform::AppendDurably(pathText_, line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  if (!written) error = written.error;
  return written.ok;
}

AppliedJournal::Past AppliedJournal::Lookup(const FileIdentity& file, JournalEvent& applied) const {
  std::string content;
  if (platform::ReadWholeFile(pathText_, content) != platform::ReadStatus::Ok) return Past::None;
  Past past = Past::None;
  TextLines lines(content);
  std::string_view text;
  while (lines.Next(text)) {
    // Only the lines of this content are parsed: the journal grows with every
    // file the store ever took.
    if (text.find(file.digest) == std::string_view::npos) continue;
    // A line that does not parse (a torn last line) says nothing.
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object() || !SameFile(line, file)) continue;
    const std::string event = line.value("event", "");
    if (event == "begin") {
      past = Past::Begun;
    } else if (event == "applied" || event == "failed") {
      // Used up either way: a failed hand-off must not be handed off again.
      past = Past::AppliedNotConsumed;
      applied.event = event;
      applied.records = line.value("records", 0);
      applied.of = line.value("of", 0);
    } else {
      past = Past::None;  // consumed, left waiting, failed: finished with
    }
  }
  return past;
}

}  // namespace vexilo
