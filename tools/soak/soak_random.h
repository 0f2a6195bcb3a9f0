// The soak's dice: the same seed gives the same year on every machine. Draws
// are made with integer arithmetic only (the standard distributions may
// differ between libraries), and each day and purpose has a stream of its
// own, so that leaving one kind of event out changes nothing else.
#pragma once

#include <cstdint>

namespace vexilo::soak {

class Dice {
 public:
  explicit Dice(std::uint64_t seed) : state_(seed) {}

  // A stream for `day` and `purpose` of the year that `seed` names.
  static Dice For(std::uint64_t seed, std::uint64_t day, std::uint64_t purpose) {
    Dice mixer(seed ^ (day * 0x9E3779B97F4A7C15ULL) ^ (purpose * 0xC2B2AE3D27D4EB4FULL));
    return Dice(mixer.Next());
  }

  // splitmix64.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1 (0 when n is 0).
  std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : Next() % n; }
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  // True `percent` times in a hundred.
  bool Chance(int percent) { return Below(100) < percent; }
  // A fraction in [0, 1), in steps of a millionth.
  double Fraction() { return static_cast<double>(Below(std::uint64_t{1000000})) / 1e6; }

 private:
  std::uint64_t state_;
};

}  // namespace vexilo::soak
