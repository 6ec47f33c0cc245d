// SearchHold: the index lock held shared, with every cache a search reads
// up to date (FileIndex::prepareSearch), so that searches run side by side.
//
// Taking it takes the lock shared. When a cache needs bringing up to date
// (after the index changed), it takes the lock alone for that instead,
// waiting for the readers in to leave, and then turns it into a shared hold
// with nobody let in between, so the caches it prepared are current while
// it reads. Only one search at a time waits to prepare
// (FileIndex::searchPreparer); the others that found the caches stale wait
// for it without the lock and then read beside it, so a change costs one
// preparation, not one hold alone per search. A finished entries-by-name
// table, which searches can do without, is taken up only when the lock can
// be had alone at once.
//
// Threads: a hold belongs to the thread that made it; that thread must not
// hold the index lock already.
#pragma once

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

class SearchHold {
 public:
  explicit SearchHold(FileIndex& index);
  ~SearchHold();
  SearchHold(const SearchHold&) = delete;
  SearchHold& operator=(const SearchHold&) = delete;

  // The index, for reading while the hold lasts.
  const FileIndex& index() const { return index_; }

 private:
  // Prepares the search with the lock held alone, then holds it shared.
  // Requires: lock held alone by this thread.
  void prepareAndShare();

  FileIndex& index_;
};

}  // namespace sorvenix::core
