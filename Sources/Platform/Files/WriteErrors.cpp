#include "Platform/Files/WriteErrors.hpp"

#include <cerrno>
#include <string>

namespace sorvenix::platform::files {
namespace {

class WriteCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "write"; }

  std::string message(int error) const override {
    const std::string system = std::generic_category().message(error);
    if (error == ENOSPC) return "the disk is full (" + system + ")";
    if (error == EDQUOT) return "the disk quota is used up (" + system + ")";
    return system;
  }

  std::error_condition default_error_condition(int error) const noexcept override {
    return {error, std::generic_category()};
  }
};

}  // namespace

const std::error_category& writeCategory() {
  static const WriteCategory category;
  return category;
}

bool isFullDisk(const std::error_code& error) {
  // The system category maps only the errors std::errc names to generic
  // ones, which EDQUOT is not: the categories whose values are errno values.
  const std::error_category& category = error.category();
  const bool errnoValue =
      category == std::generic_category() || category == std::system_category() || category == writeCategory();
  return errnoValue && (error.value() == ENOSPC || error.value() == EDQUOT);
}

}  // namespace sorvenix::platform::files
