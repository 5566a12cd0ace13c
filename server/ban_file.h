#pragma once
// Writes to bans.txt that take as long as the file is large: each runs off
// the main loop and answers "" or the line that says why it failed. Writes
// go through a symbolic link to its target (one list shared by several
// servers), and a file written again keeps its mode.
#include "server/ban_list.h"

#include <string>

namespace ban_file {

// Adds the entry's line at the end of the file (made when missing).
std::string append(const std::string& path, const BanEntry& entry);
// Writes the file again without the lines that name entry, every other line
// as it was, and puts it in the old one's place.
std::string drop(const std::string& path, const BanEntry& entry);

} // namespace ban_file
