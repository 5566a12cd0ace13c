#pragma once
// A file written again under a new name keeps what the old one was: its
// owner, group and permission bits, before it takes the old one's place.

namespace host {

// Gives the file at made the owner, group and permission bits of the file at
// model (both host paths); false, with errno saying why, when the system
// refuses (a program that is not the owner's may not give a file away).
bool copy_file_owner(const char* model, const char* made);

} // namespace host
