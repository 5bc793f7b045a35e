// The files only POSIX can make (symbolic links, FIFOs), made from a test
// on either build: natively by the system calls, under Wine by running the
// Unix programs that make them, since a Windows program there cannot.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace rvo::test {

// A symbolic link at link whose text is destination (used as it stands,
// so relative to link's directory unless absolute). False when none could
// be made (a Windows build not under Wine).
bool MakeSymlink(const std::string& destination, const std::u16string& link);

// path as the Unix side names it (under Wine its Unix path), for an
// absolute link text; empty where there is none.
std::string UnixPathOf(const std::u16string& path);

// A FIFO at path, mode 0644.
bool MakeFifo(const std::u16string& path);

// The text of the symbolic link at path; nothing when path is no link.
std::optional<std::string> LinkText(const std::u16string& path);

// Removes the tree at path with everything in it. Under Wine a Unix link
// can neither be removed nor seen through Win32 (deleting it deletes the
// file it names), so once this process made one, the Unix side removes the
// tree; false when it did not.
bool RemoveMadeTree(const std::filesystem::path& path);

// RemoveMadeTree, or std::filesystem::remove_all where that is enough.
void RemoveTree(const std::filesystem::path& path);

}  // namespace rvo::test
