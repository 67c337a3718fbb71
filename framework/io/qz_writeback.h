// Early write-out of a file another part of the process keeps writing, through the descriptor
// that part opened it by: the kernel is asked to start writing the file's changed pages to the
// disk now, without waiting for them, so that a later sync of the file finds less left to write.
// The descriptor stays its owner's: nothing here opens or closes a file (closing any descriptor of
// a file would let go of every record lock the process holds on it), syncs or reports.
#pragma once

// A descriptor another part of the process owns, used only to start the write-out of its file.
class file_writeback {
 public:
  // Takes descriptor, open on the file (-1: none), for the write-outs to come; it must stay open
  // until forget.
  void borrow(int descriptor) { descriptor_ = descriptor; }
  // Starts writing every page of the file changed so far and returns without waiting for the
  // disk; false without a descriptor or when the system refuses.
  bool start() const;
  // Lets go of the descriptor, which its owner closes.
  void forget() { descriptor_ = -1; }
  bool is_held() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
};
