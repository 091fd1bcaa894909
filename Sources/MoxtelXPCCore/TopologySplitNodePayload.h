#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "Platform/Foundation/UUID.h"
#include "TopologyPanePayload.h"
#include "TopologySplitDirection.h"

namespace moxtel {

// One node of a session's split tree: a leaf holding a pane, or a split with two sides.
// Its JSON form is an object with exactly one of the keys "leaf" and "split" (the coding layer
// writes and reads it). Splits are immutable and shared between copies, so copying is cheap;
// destruction, equality and `allPanes` walk the tree without recursion, whatever its depth.
class TopologySplitNodePayload {
 public:
  enum class Kind { leaf, split };

  static TopologySplitNodePayload leaf(TopologyPanePayload pane);
  static TopologySplitNodePayload split(platform::UUID id, TopologySplitDirection direction,
                                        double ratio, TopologySplitNodePayload left,
                                        TopologySplitNodePayload right);

  TopologySplitNodePayload(const TopologySplitNodePayload&) = default;
  TopologySplitNodePayload(TopologySplitNodePayload&&) noexcept = default;
  TopologySplitNodePayload& operator=(const TopologySplitNodePayload&) = default;
  TopologySplitNodePayload& operator=(TopologySplitNodePayload&&) noexcept = default;
  ~TopologySplitNodePayload();

  Kind kind() const { return isLeaf() ? Kind::leaf : Kind::split; }
  bool isLeaf() const { return std::holds_alternative<TopologyPanePayload>(storage_); }

  // Leaf only.
  const TopologyPanePayload& pane() const { return std::get<TopologyPanePayload>(storage_); }

  // Split only.
  const platform::UUID& id() const;
  TopologySplitDirection direction() const;
  double ratio() const;
  const TopologySplitNodePayload& left() const;
  const TopologySplitNodePayload& right() const;

  // The panes of the leaves, depth first, left before right.
  std::vector<TopologyPanePayload> allPanes() const;

  // Ratios compare as numbers: a NaN equals nothing.
  friend bool operator==(const TopologySplitNodePayload& a, const TopologySplitNodePayload& b);

 private:
  struct Split;

  explicit TopologySplitNodePayload(TopologyPanePayload pane) : storage_(std::move(pane)) {}
  explicit TopologySplitNodePayload(std::shared_ptr<Split> split) : storage_(std::move(split)) {}

  const Split& splitStorage() const { return *std::get<std::shared_ptr<Split>>(storage_); }

  std::variant<TopologyPanePayload, std::shared_ptr<Split>> storage_;
};

struct TopologySplitNodePayload::Split {
  platform::UUID id;
  TopologySplitDirection direction;
  double ratio;
  TopologySplitNodePayload left;
  TopologySplitNodePayload right;
};

inline const platform::UUID& TopologySplitNodePayload::id() const { return splitStorage().id; }
inline TopologySplitDirection TopologySplitNodePayload::direction() const {
  return splitStorage().direction;
}
inline double TopologySplitNodePayload::ratio() const { return splitStorage().ratio; }
inline const TopologySplitNodePayload& TopologySplitNodePayload::left() const {
  return splitStorage().left;
}
inline const TopologySplitNodePayload& TopologySplitNodePayload::right() const {
  return splitStorage().right;
}

}  // namespace moxtel
