// Objects that another process or user could plant where a reader expects
// a regular file, and a bounded run of the reader: a reader that opens such
// an object with a plain blocking open waits for a writer for ever.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

enum class Planted { kFifo, kFolder, kLinkToFifo, kLinkToDevice };

struct PlantedObject {
  Planted kind;
  const char* what;
};

inline constexpr PlantedObject kPlantedObjects[] = {
    {Planted::kFifo, "a FIFO"},
    {Planted::kFolder, "a folder"},
    {Planted::kLinkToFifo, "a link to a FIFO"},
    {Planted::kLinkToDevice, "a link to a device"},
};

// Makes `kind` at `path`; what a link leads to is made in the folder
// `aside` (a FIFO) or is /dev/null. False when it cannot be made.
bool Plant(Planted kind, const std::string& path, const std::string& aside);

// Runs `read` on a thread of its own and waits at most `limit` for it to
// end. True when it did; otherwise a writer opens and closes what `path`
// leads to, which ends the wait of a reader blocked on a FIFO there, the
// reader is waited for, and the answer is false.
bool EndsWithin(std::chrono::milliseconds limit, const std::function<void()>& read,
                const std::string& path);

}  // namespace testsupport
