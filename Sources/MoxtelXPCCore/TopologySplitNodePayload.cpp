/*
 * Implements the split tree's factories and its three whole-tree walks: destruction, pane
 * collection and equality. Leaves hold their pane by value, and splits hold a shared pointer to an
 * immutable `Split`. Each walk uses a vector as an explicit stack instead of recursion, so a deep
 * tree costs heap space, not call-stack frames.
 */
#include "TopologySplitNodePayload.h"

#include <utility>

namespace moxtel {

TopologySplitNodePayload TopologySplitNodePayload::leaf(TopologyPanePayload pane) {
  return TopologySplitNodePayload(std::move(pane));
}

TopologySplitNodePayload TopologySplitNodePayload::split(platform::UUID id,
                                                         TopologySplitDirection direction,
                                                         double ratio,
                                                         TopologySplitNodePayload left,
                                                         TopologySplitNodePayload right) {
  return TopologySplitNodePayload(
      std::make_shared<Split>(Split{id, direction, ratio, std::move(left), std::move(right)}));
}

// Splits whose last owner goes are taken apart here, one at a time, so that tearing down a
// deep tree never nests destructor calls more than one split deep.
TopologySplitNodePayload::~TopologySplitNodePayload() {
  auto* owned = std::get_if<std::shared_ptr<Split>>(&storage_);
  // A split still shared with another copy is left alone, and the ordinary destructor just drops
  // this reference. Example: a split that was copied once has a use count of 2, so nothing is
  // taken apart here.
  if (!owned || !*owned || owned->use_count() != 1) return;
  std::vector<std::shared_ptr<Split>> pending;
  pending.push_back(std::move(*owned));
  while (!pending.empty()) {
    std::shared_ptr<Split> split = std::move(pending.back());
    pending.pop_back();
    // Moving a sole-owned child split into `pending` leaves the child holding an empty pointer.
    // When `split` is destroyed at the end of this iteration, the children's destructors find
    // nothing to take apart and return at once.
    for (TopologySplitNodePayload* child : {&split->left, &split->right}) {
      auto* childSplit = std::get_if<std::shared_ptr<Split>>(&child->storage_);
      if (childSplit && *childSplit && childSplit->use_count() == 1) {
        pending.push_back(std::move(*childSplit));
      }
    }
  }
}

std::vector<TopologyPanePayload> TopologySplitNodePayload::allPanes() const {
  std::vector<TopologyPanePayload> panes;
  std::vector<const TopologySplitNodePayload*> pending{this};
  while (!pending.empty()) {
    const TopologySplitNodePayload* node = pending.back();
    pending.pop_back();
    if (node->isLeaf()) {
      panes.push_back(node->pane());
    } else {
      // Right is pushed before left so that left is popped first, which keeps the leaves in
      // left-to-right order.
      pending.push_back(&node->right());
      pending.push_back(&node->left());
    }
  }
  return panes;
}

bool operator==(const TopologySplitNodePayload& a, const TopologySplitNodePayload& b) {
  std::vector<std::pair<const TopologySplitNodePayload*, const TopologySplitNodePayload*>> pending{
      {&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->isLeaf() != y->isLeaf()) return false;
    if (x->isLeaf()) {
      if (!(x->pane() == y->pane())) return false;
      continue;
    }
    // No shortcut for shared splits: a NaN ratio must not equal itself.
    if (x->id() != y->id() || x->direction() != y->direction() || !(x->ratio() == y->ratio())) {
      return false;
    }
    pending.emplace_back(&x->right(), &y->right());
    pending.emplace_back(&x->left(), &y->left());
  }
  return true;
}

}  // namespace moxtel
