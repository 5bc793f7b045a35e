// The files a command reads, where "-" names standard input (as coreutils,
// gzip and tar take it); "./-" still names a file called "-".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rvo::fwunpack {

bool IsStandardInput(const std::u16string& path);

// operations::ReadFileUpTo and ReadPackedImage for a name a user gave.
// Standard input can be read only once: a command that takes several names
// checks them with RefuseStandardInputTwice before it reads any.
bool ReadNamedUpTo(const std::u16string& path, std::size_t maxBytes, std::vector<uint8_t>* bytes,
                   bool* tooLong, std::string* reason);
bool ReadNamedImage(const std::u16string& path, std::vector<uint8_t>* image, std::string* reason);

// A usage error (status 2, reported) when names holds "-" more than once,
// since standard input can be read only once; 0 otherwise.
int RefuseStandardInputTwice(std::string_view command, std::span<const std::u16string> names);

}  // namespace rvo::fwunpack
