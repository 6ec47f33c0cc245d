// The flag bits of a file event. The values are those every consumer of
// file-event streams on the other platform expects, so that the watcher can
// test them exactly as documented there; our sources set only some of them.
//
//   set by the stream here: mustScanSubDirs (with userDropped), userDropped,
//   kernelDropped, historyDone, rootChanged, unmount (with rootChanged),
//   itemCreated, itemRemoved, itemRenamed, itemIsFile, itemIsDir,
//   itemIsSymlink; and, for streams that ask for contents, itemModified
//   (a write, or a close after writing) and itemInodeMetaMod (mode, owner,
//   times, links, extended attributes).
//   never set here (named because the watcher tests them): eventIdsWrapped,
//   mount, itemFinderInfoMod,
//   itemChangeOwner, itemXattrMod, itemIsHardlink, itemIsLastHardlink,
//   itemCloned.
#pragma once

#include <cstdint>

namespace sorvenix::platform::fileevents {

using EventFlags = std::uint32_t;

namespace eventflag {

inline constexpr EventFlags none = 0x00000000;
// Something below the path changed in a way that was not recorded item by
// item: the whole subtree must be compared again.
inline constexpr EventFlags mustScanSubDirs = 0x00000001;
// Events were dropped between the kernel and the consumer (our own pending
// list overflowed); the history from the last safe id is to be replayed.
inline constexpr EventFlags userDropped = 0x00000002;
// The kernel's event queue overflowed: events of the whole tree are lost.
inline constexpr EventFlags kernelDropped = 0x00000004;
inline constexpr EventFlags eventIdsWrapped = 0x00000008;
// Marks the end of the history that precedes the live events.
inline constexpr EventFlags historyDone = 0x00000010;
// The root folder itself was deleted, moved or unmounted.
inline constexpr EventFlags rootChanged = 0x00000020;
inline constexpr EventFlags mount = 0x00000040;
inline constexpr EventFlags unmount = 0x00000080;
inline constexpr EventFlags itemCreated = 0x00000100;
inline constexpr EventFlags itemRemoved = 0x00000200;
inline constexpr EventFlags itemInodeMetaMod = 0x00000400;
// Set on both paths of a rename: the one the item left and the one it took.
inline constexpr EventFlags itemRenamed = 0x00000800;
inline constexpr EventFlags itemModified = 0x00001000;
inline constexpr EventFlags itemFinderInfoMod = 0x00002000;
inline constexpr EventFlags itemChangeOwner = 0x00004000;
inline constexpr EventFlags itemXattrMod = 0x00008000;
inline constexpr EventFlags itemIsFile = 0x00010000;
inline constexpr EventFlags itemIsDir = 0x00020000;
inline constexpr EventFlags itemIsSymlink = 0x00040000;
inline constexpr EventFlags itemIsHardlink = 0x00100000;
inline constexpr EventFlags itemIsLastHardlink = 0x00200000;
inline constexpr EventFlags itemCloned = 0x00400000;

// Any of the bits that say what kind of item an event is about; an event
// without them is about a folder as a whole ("list it again").
inline constexpr EventFlags itemKindMask = itemIsFile | itemIsDir | itemIsSymlink | itemIsHardlink;

}  // namespace eventflag

}  // namespace sorvenix::platform::fileevents
