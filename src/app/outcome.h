// What became of one loaded file when its kind's processor applied it. Every
// processor returns one; the controller's finishing step decides from it
// whether the file is archived, consumed from Inbound, or left waiting.
#pragma once

#include <string>
#include <utility>

namespace vexilo {

struct Outcome {
  enum class Status {
    Applied,         // `done` of `total` records applied: archive, consume, report
    NothingToApply,  // the file holds nothing this kind can apply
    KeepWaiting,     // not applied now, may be later: the file stays where it is
    Failed,          // the file was used up but its effect failed: archive and consume, report why
  };

  Status status = Status::NothingToApply;
  int done = 0;
  int total = 0;
  std::string reason;  // why, for KeepWaiting, Failed and NothingToApply

  static Outcome Applied(int done, int total) { return {Status::Applied, done, total, {}}; }
  static Outcome NothingToApply(std::string why) {
    return {Status::NothingToApply, 0, 0, std::move(why)};
  }
  static Outcome KeepWaiting(std::string why) {
    return {Status::KeepWaiting, 0, 0, std::move(why)};
  }
  static Outcome Failed(std::string why) { return {Status::Failed, 0, 0, std::move(why)}; }

  bool Is(Status s) const { return status == s; }
};

// The one wording of the reasons several processors give.
inline constexpr const char* kStillBeingWritten = "still being written";
inline constexpr const char* kCouldNotBeRead = "could not be read";
inline constexpr const char* kNotFound = "not found";
inline constexpr const char* kLinkAbsent = "the host link is absent";
inline constexpr const char* kLinkLost = "host link lost";
inline constexpr const char* kWaitingBehind = "waiting behind ";  // and the older file's name
inline constexpr const char* kArrivedDuringTheRun = "arrived during the run: the next run takes it";
// A file a stop signal kept the run from taking; the next run takes it.
inline constexpr const char* kNotTakenStopped = "not taken: the run was stopped by ";  // SIGTERM
// The operator stopped the work in the window after a record: the file
// stays waiting and is sent again whole next time.
inline constexpr const char* kStoppedByOperator = "stopped by the operator";

}  // namespace vexilo
