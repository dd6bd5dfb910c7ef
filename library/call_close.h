#pragma once

namespace wrenfal {

// Why a call closed, as its record sees it: ended by either side; its connection lost for good
// (the record stays unfinished, to be resumed); or a line of it could not be written (a full
// disk, a folder gone), so that the record stops where it was last written.
enum class CallCloseReason { completed, connectionLost, notStored };

} // namespace wrenfal
