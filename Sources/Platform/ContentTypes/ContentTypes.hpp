// Content types of files: what stands in for uniform type identifiers.
//
// A content type is a MIME type name of the shared-mime-info database
// ("application/pdf"), with aliases resolved to the registered name. Type A
// conforms to type B when the database makes A a subclass of B (transitively;
// every text/* type is a text/plain and every type outside inode/* an
// application/octet-stream); a type conforms to itself. The depth of a type is
// the number of registered types other than itself that it conforms to, so a
// more specific type is deeper.
//
// ContentTypes is an interface so that logic choosing among types can be
// exercised on a small made-up type tree; systemContentTypes() is the real
// database. Implementations are immutable after construction and may be used
// from several threads at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::platform::contenttypes {

class ContentTypes {
 public:
  virtual ~ContentTypes() = default;

  // The type of the file at `path`, guessed from its name and first bytes
  // (from the name alone when its bytes cannot be read). A folder is
  // "inode/directory", other special files are inode/* types. nullopt when
  // nothing is at the path (or it cannot be examined).
  virtual std::optional<std::string> ofFile(const std::string& path) const = 0;

  // The registered type named by `identifier` (an alias gives the type it
  // stands for), or nullopt when the database has no such type.
  virtual std::optional<std::string> named(std::string_view identifier) const = 0;

  // Whether `type` conforms to `other`.
  virtual bool conforms(const std::string& type, const std::string& other) const = 0;

  // The depth of `type`: how many registered types other than itself it
  // conforms to.
  virtual std::size_t supertypeCount(const std::string& type) const = 0;
};

// The shared-mime-info database through GIO, loaded on first use (GIO
// too: where it cannot be loaded, no file has a type and none conforms);
// the object lives until the process ends. Where GIO would read one
// database cache alone, the answers that its names and aliases settle are
// read from it directly, and GIO is loaded only for the others.
const ContentTypes& systemContentTypes();

// Whether `type` is one of the generic types that say nothing about a
// document's format: application/octet-stream, text/plain, and every all/*
// and inode/* type.
bool isGeneric(std::string_view type);

}  // namespace sorvenix::platform::contenttypes
