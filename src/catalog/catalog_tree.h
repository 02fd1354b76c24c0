// The folder tree of the results: catalog nodes ("[name]", top level), search-path nodes and
// folder nodes. A plain data structure that any front end can show: nodes keep their text, kind,
// children and view state (expanded, selected); an observer hears every change in the order a
// list model needs it (before / after insert, remove, move), so the window can mirror it without
// rebuilding.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lodexa {

enum class TTreeNodeKind : unsigned char {
  Catalog,     // a top-level "[name]" node, catalog icon
  SearchPath,  // the node of one search path (its root, or "(file name)" for a catalog or snapshot)
  Folder,      // a folder below a search path
};

// Image indexes of the window's image list.
inline constexpr int kCatalogImage = 7;
inline constexpr int kFolderImage = 0;

class TCatalogTree;

class TTreeNode {
 public:
  TTreeNode() = default;
  // Frees the subtree without recursion: a folder tree may be tens of thousands of levels deep.
  ~TTreeNode();
  TTreeNode(const TTreeNode&) = delete;
  TTreeNode& operator=(const TTreeNode&) = delete;
  const std::string& Text() const { return text_; }
  TTreeNodeKind Kind() const { return kind_; }
  int ImageIndex() const { return kind_ == TTreeNodeKind::Catalog ? kCatalogImage : kFolderImage; }
  // Null for a top-level node.
  TTreeNode* Parent() const;
  bool IsTopLevel() const { return Parent() == nullptr; }
  size_t ChildCount() const { return children_.size(); }
  TTreeNode* Child(size_t i) const { return children_[i].get(); }
  // Position among its siblings.
  size_t Row() const { return row_; }
  // 0 for a top-level node.
  int Level() const;
  bool Expanded() const { return expanded_; }
  // A top-level node whose text begins with "[".
  bool IsCatalogNode() const { return IsTopLevel() && !text_.empty() && text_[0] == '['; }
  // The top-level node above (or this one).
  const TTreeNode* TopLevelNode() const;
  TTreeNode* TopLevelNode();

 private:
  friend class TCatalogTree;
  std::string text_;
  TTreeNodeKind kind_ = TTreeNodeKind::Folder;
  TTreeNode* parent_ = nullptr;  // the hidden root for a top-level node
  std::vector<std::unique_ptr<TTreeNode>> children_;
  size_t row_ = 0;
  bool expanded_ = false;
  bool isRoot_ = false;
};

// Hears the changes of a tree, in the order of a list model's begin/end calls. `parent` null
// means the top level. Between Begin... and End... the tree still shows the old state.
class ITreeObserver {
 public:
  virtual ~ITreeObserver() = default;
  virtual void BeginInsert(TTreeNode* parent, size_t first, size_t last) {}
  virtual void EndInsert() {}
  virtual void BeginRemove(TTreeNode* parent, size_t first, size_t last) {}
  virtual void EndRemove() {}
  virtual void BeginMove(TTreeNode* fromParent, size_t row, TTreeNode* toParent, size_t toRow) {}
  virtual void EndMove() {}
  virtual void BeginReset() {}
  virtual void EndReset() {}
  virtual void TextChanged(TTreeNode* node) {}
  virtual void ExpandedChanged(TTreeNode* node) {}
  virtual void SelectionChanged(TTreeNode* node) {}
  virtual void ScrollTo(TTreeNode* node) {}
  // Around a batch of changes (the tree is repainted once).
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
};

class TCatalogTree {
 public:
  TCatalogTree();
  ~TCatalogTree();
  TCatalogTree(const TCatalogTree&) = delete;
  TCatalogTree& operator=(const TCatalogTree&) = delete;

  void SetObserver(ITreeObserver* observer) { observer_ = observer; }

  size_t TopLevelCount() const { return root_.children_.size(); }
  TTreeNode* TopLevel(size_t i) const { return root_.children_[i].get(); }
  TTreeNode* FirstNode() const { return TopLevelCount() ? TopLevel(0) : nullptr; }
  bool Empty() const { return TopLevelCount() == 0; }
  // Every node, all levels.
  size_t Count() const { return count_; }

  // Adds a node under `parent` (null: top level) at `position` (past the end: last).
  TTreeNode* Add(TTreeNode* parent, std::string text, TTreeNodeKind kind, size_t position = size_t(-1));
  // Removes a node and its subtree; pointers into it become invalid.
  void Delete(TTreeNode* node);
  void DeleteChildren(TTreeNode* node);
  // Moves a node (with its subtree) under `newParent` (null: top level) at `position` among the
  // new siblings as they are before the move (past the end: last).
  void Move(TTreeNode* node, TTreeNode* newParent, size_t position = size_t(-1));
  void SetText(TTreeNode* node, std::string text);
  void SetExpanded(TTreeNode* node, bool expanded);
  void Clear();

  TTreeNode* Selected() const { return selected_; }
  void Select(TTreeNode* node);
  void MakeVisible(TTreeNode* node);  // scroll it into view (the observer is told)
  TTreeNode* ScrolledTo() const { return scrolledTo_; }

  void BeginUpdate();
  void EndUpdate();

  // Pre-order walk: every node with its level.
  template <typename F>
  void ForEach(F&& f) const {
    for (size_t i = 0; i < TopLevelCount(); ++i) Walk(TopLevel(i), f);
  }

  // The folder tree as tab-indented lines (as many TABs as the level, then the text), pre-order.
  // Node texts are written with the field escape, so a name holding a TAB, CR, LF or "|" keeps
  // its line; leading and trailing blanks are escaped too, so no line is blank.
  std::vector<std::string> ToLines() const;
  // Adds the nodes of such lines after the existing top-level nodes. A line deeper than the one
  // before it plus one is taken as a child of the previous node. Top-level nodes whose text begins
  // with "[" become catalog nodes; a top-level line that begins with ">" (the file form of a
  // catalog node) loses every ">" and is wrapped in "[" "]".
  // Returns the number of top-level nodes added.
  size_t AddFromLines(const std::vector<std::string>& lines);

  // The escape of one node text in a tree line, and back.
  static std::string EscapeNodeText(std::string_view text);
  static std::string UnescapeNodeText(std::string_view text);

 private:
  // Pre-order with an explicit stack (no recursion, whatever the depth).
  template <typename F>
  static void Walk(TTreeNode* top, F& f) {
    struct TStep {
      TTreeNode* Node;
      size_t Next;
    };
    std::vector<TStep> stack;
    f(top, 0);
    stack.push_back({top, 0});
    while (!stack.empty()) {
      TStep& step = stack.back();
      if (step.Next >= step.Node->ChildCount()) {
        stack.pop_back();
        continue;
      }
      TTreeNode* child = step.Node->Child(step.Next++);
      f(child, int(stack.size()));
      stack.push_back({child, 0});
    }
  }
  TTreeNode* Real(TTreeNode* parent) { return parent ? parent : &root_; }
  TTreeNode* Public(TTreeNode* parent) const { return parent == &root_ ? nullptr : parent; }
  void Renumber(TTreeNode* parent, size_t from);
  void Forget(TTreeNode* node);  // clears selection / scroll marks inside a subtree being deleted
  size_t SubtreeSize(const TTreeNode* node) const;

  TTreeNode root_;
  size_t count_ = 0;
  TTreeNode* selected_ = nullptr;
  TTreeNode* scrolledTo_ = nullptr;
  ITreeObserver* observer_ = nullptr;
  int updateDepth_ = 0;
};

}  // namespace lodexa
