/*
 * Keeps a tree of text nodes under one hidden root, so top-level nodes are stored and edited like
 * others while callers see null in the root's place. Edits go through the tree, which brackets
 * each structural change with observer calls and keeps stored rows, the node total and the
 * selection and scroll marks in step with the children. The tree can also be written as
 * tab-indented lines and rebuilt from them, with escapes that let node kinds and edge blanks
 * survive the round trip.
 */
#include "catalog/catalog_tree.h"

#include <algorithm>

#include "base/text.h"
#include "catalog/line_files.h"

namespace lodexa {

TTreeNode* TTreeNode::Parent() const { return (parent_ && !parent_->isRoot_) ? parent_ : nullptr; }

int TTreeNode::Level() const {
  int level = 0;
  for (const TTreeNode* p = Parent(); p; p = p->Parent()) ++level;
  return level;
}

const TTreeNode* TTreeNode::TopLevelNode() const {
  const TTreeNode* n = this;
  while (n->Parent()) n = n->Parent();
  return n;
}

TTreeNode* TTreeNode::TopLevelNode() {
  TTreeNode* n = this;
  while (n->Parent()) n = n->Parent();
  return n;
}

TCatalogTree::TCatalogTree() { root_.isRoot_ = true; }
TCatalogTree::~TCatalogTree() = default;

// Keeps row_ equal to the index in children_, which Delete and Move rely on to find a node without
// searching. Rows before `from` must already be right.
void TCatalogTree::Renumber(TTreeNode* parent, size_t from) {
  for (size_t i = from; i < parent->children_.size(); ++i) parent->children_[i]->row_ = i;
}

// Counts the node itself too. The explicit stack keeps very deep trees from exhausting the call
// stack.
size_t TCatalogTree::SubtreeSize(const TTreeNode* node) const {
  size_t n = 0;
  std::vector<const TTreeNode*> pending{node};
  while (!pending.empty()) {
    const TTreeNode* p = pending.back();
    pending.pop_back();
    ++n;
    for (const auto& c : p->children_) pending.push_back(c.get());
  }
  return n;
}

TTreeNode::~TTreeNode() {
  // Each node's children are taken out before it is freed, so no destructor frees more than one
  // level.
  std::vector<std::unique_ptr<TTreeNode>> pending = std::move(children_);
  while (!pending.empty()) {
    std::unique_ptr<TTreeNode> n = std::move(pending.back());
    pending.pop_back();
    for (auto& c : n->children_) pending.push_back(std::move(c));
    n->children_.clear();
  }
}

// Climbs from each mark towards the root, so the cost follows the mark's depth, not the size of
// the subtree. It must run while the parent links are still intact, before the nodes are freed.
void TCatalogTree::Forget(TTreeNode* node) {
  for (TTreeNode* p = selected_; p; p = p->parent_) {
    if (p == node) {
      selected_ = nullptr;
      break;
    }
  }
  for (TTreeNode* p = scrolledTo_; p; p = p->parent_) {
    if (p == node) {
      scrolledTo_ = nullptr;
      break;
    }
  }
}

TTreeNode* TCatalogTree::Add(TTreeNode* parent, std::string text, TTreeNodeKind kind, size_t position) {
  TTreeNode* p = Real(parent);
  // Also turns the default size_t(-1) into an append.
  position = std::min(position, p->children_.size());
  if (observer_) observer_->BeginInsert(Public(p), position, position);
  auto node = std::make_unique<TTreeNode>();
  node->text_ = std::move(text);
  node->kind_ = kind;
  node->parent_ = p;
  TTreeNode* raw = node.get();
  p->children_.insert(p->children_.begin() + std::ptrdiff_t(position), std::move(node));
  Renumber(p, position);
  ++count_;
  if (observer_) observer_->EndInsert();
  return raw;
}

void TCatalogTree::Delete(TTreeNode* node) {
  if (!node) return;
  TTreeNode* p = node->parent_;
  // Copied first, because the erase below frees the node, yet the renumbering still needs its row.
  const size_t row = node->row_;
  if (observer_) observer_->BeginRemove(Public(p), row, row);
  Forget(node);
  count_ -= SubtreeSize(node);
  p->children_.erase(p->children_.begin() + std::ptrdiff_t(row));
  Renumber(p, row);
  if (observer_) observer_->EndRemove();
}

void TCatalogTree::DeleteChildren(TTreeNode* node) {
  if (!node || node->children_.empty()) return;
  if (observer_) observer_->BeginRemove(node, 0, node->children_.size() - 1);
  for (auto& c : node->children_) {
    // Tests each child rather than the node, so a mark on the node itself survives.
    Forget(c.get());
    count_ -= SubtreeSize(c.get());
  }
  node->children_.clear();
  if (observer_) observer_->EndRemove();
}

void TCatalogTree::Move(TTreeNode* node, TTreeNode* newParent, size_t position) {
  TTreeNode* from = node->parent_;
  TTreeNode* to = Real(newParent);
  for (TTreeNode* p = to; p; p = p->parent_) {
    if (p == node) return;  // not into its own subtree
  }
  position = std::min(position, to->children_.size());
  const size_t row = node->row_;
  // Both positions mean the same place: for row 1, position 1 is before itself and position 2 is
  // before its next sibling.
  if (from == to && (position == row || position == row + 1)) return;  // stays where it is
  if (observer_) observer_->BeginMove(Public(from), row, Public(to), position);
  std::unique_ptr<TTreeNode> owned = std::move(from->children_[row]);
  from->children_.erase(from->children_.begin() + std::ptrdiff_t(row));
  // Taking the node out shifts later siblings down by one. With A B C D, moving A (row 0) to
  // position 3 inserts at 2 and gives B C A D; the observer was given 3, counted before the move.
  if (from == to && position > row) --position;
  owned->parent_ = to;
  to->children_.insert(to->children_.begin() + std::ptrdiff_t(position), std::move(owned));
  Renumber(from, 0);
  if (to != from) Renumber(to, 0);
  if (observer_) observer_->EndMove();
}

void TCatalogTree::SetText(TTreeNode* node, std::string text) {
  node->text_ = std::move(text);
  if (observer_) observer_->TextChanged(node);
}

void TCatalogTree::SetExpanded(TTreeNode* node, bool expanded) {
  if (!node || node->expanded_ == expanded) return;
  node->expanded_ = expanded;
  if (observer_) observer_->ExpandedChanged(node);
}

void TCatalogTree::Clear() {
  if (observer_) observer_->BeginReset();
  root_.children_.clear();
  count_ = 0;
  selected_ = nullptr;
  scrolledTo_ = nullptr;
  if (observer_) observer_->EndReset();
}

void TCatalogTree::Select(TTreeNode* node) {
  if (selected_ == node) return;
  selected_ = node;
  if (observer_) observer_->SelectionChanged(node);
}

// Unlike Select, it notifies even for the same node, so a repeated call scrolls again.
void TCatalogTree::MakeVisible(TTreeNode* node) {
  scrolledTo_ = node;
  if (observer_) observer_->ScrollTo(node);
}

void TCatalogTree::BeginUpdate() {
  // Calls may nest: only the outermost pair reaches the observer.
  if (updateDepth_++ == 0 && observer_) observer_->BeginUpdate();
}

void TCatalogTree::EndUpdate() {
  if (updateDepth_ > 0 && --updateDepth_ == 0 && observer_) observer_->EndUpdate();
}

std::string TCatalogTree::EscapeNodeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t lead = 0;
  while (lead < text.size() && text[lead] == ' ') ++lead;
  // Without this early return the same blanks would count as both leading and trailing and be
  // written twice.
  if (lead == text.size()) {
    // Only blanks (or nothing): every blank escaped, an empty text stays empty.
    for (size_t i = 0; i < lead; ++i) out += "\xEF\x80\xA0";
    return out;
  }
  size_t trail = 0;
  while (trail < text.size() && text[text.size() - 1 - trail] == ' ') ++trail;
  for (size_t i = 0; i < lead; ++i) out += "\xEF\x80\xA0";
  // Inner blanks are left to the field escape: for "  a b " lead is 2 and trail is 1, so "a b" is
  // passed.
  AppendEscapedField(out, text.substr(lead, text.size() - lead - trail));
  for (size_t i = 0; i < trail; ++i) out += "\xEF\x80\xA0";
  return out;
}

std::string TCatalogTree::UnescapeNodeText(std::string_view text) { return UnescapeField(text); }

std::vector<std::string> TCatalogTree::ToLines() const {
  std::vector<std::string> lines;
  lines.reserve(count_);
  ForEach([&lines](TTreeNode* n, int level) {
    std::string line(static_cast<size_t>(level), '\t');
    std::string text = EscapeNodeText(n->Text());
    // A leading ">" is escaped whatever the kind, since AddFromLines would strip it; a leading "["
    // stays plain only on a catalog node.
    if (level == 0 && !text.empty() && (text[0] == '>' || (text[0] == '[' && n->Kind() != TTreeNodeKind::Catalog))) {
      // A top-level node that is no catalog node must not read back as one.
      std::string first;
      AppendEscapedByte(first, static_cast<unsigned char>(text[0]));
      text = first + text.substr(1);
    }
    line += text;
    lines.push_back(std::move(line));
  });
  return lines;
}

size_t TCatalogTree::AddFromLines(const std::vector<std::string>& lines) {
  std::vector<TTreeNode*> stack;  // stack[k] = last node made at level k
  size_t added = 0;
  BeginUpdate();
  for (const std::string& line : lines) {
    size_t depth = 0;
    while (depth < line.size() && line[depth] == '\t') ++depth;
    std::string_view raw(line);
    raw.remove_prefix(depth);
    // Skipped lines leave the stack alone, so a following deeper line still attaches to the last
    // node made.
    if (raw.empty()) continue;
    // The first line used is thus top level, however indented. After a level 1 node the stack
    // holds 2 entries, so a line with 5 tabs becomes level 2.
    depth = std::min(depth, stack.size());
    std::string text;
    TTreeNodeKind kind;
    if (depth == 0) {
      // The kind comes from the line as written: an escaped "[" does not make a catalog node.
      if (!raw.empty() && raw[0] == '>') {
        std::string t(raw);
        // Runs before unescaping, so only ">" written literally is dropped: ">a>b" becomes "[ab]".
        t.erase(std::remove(t.begin(), t.end(), '>'), t.end());
        text = "[";
        AppendUnescapedField(text, t);
        text += ']';
        kind = TTreeNodeKind::Catalog;
      } else {
        text = UnescapeNodeText(raw);
        kind = raw[0] == '[' ? TTreeNodeKind::Catalog : TTreeNodeKind::SearchPath;
      }
      ++added;
    } else {
      text = UnescapeNodeText(raw);
      // stack[0] is the current top-level node; below a plain one, even level 1 nodes are folders.
      kind = (depth == 1 && stack[0]->Kind() == TTreeNodeKind::Catalog) ? TTreeNodeKind::SearchPath
                                                                       : TTreeNodeKind::Folder;
    }
    TTreeNode* node = Add(depth == 0 ? nullptr : stack[depth - 1], std::move(text), kind);
    // Drops the previous branch from this level down, so the push lands at stack[depth]. After a
    // level 3 node, a level 1 line cuts 4 entries to 1 and ends with 2.
    stack.resize(depth);
    stack.push_back(node);
  }
  EndUpdate();
  return added;
}

}  // namespace lodexa
