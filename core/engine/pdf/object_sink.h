// The seam through which the incremental writer receives the new objects of an update (the
// stamp's appearance and fonts among them).
#pragma once

#include <string>

namespace pades_core::engine {

// Receives new indirect objects for an incremental update.
class ObjectSink {
 public:
  virtual ~ObjectSink() = default;
  // A fresh object number for an object that put() will supply.
  virtual int reserve() = 0;
  // The object's body as PDF syntax: a dictionary, array, ..., or a dictionary followed by
  // "stream\n...\nendstream" (the /Length must be right). Without "obj"/"endobj".
  virtual void put(int number, std::string body) = 0;
};

}  // namespace pades_core::engine
