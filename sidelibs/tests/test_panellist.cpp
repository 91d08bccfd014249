// panellist: the cursor, searches and sorting at their edges, and a long
// random run of every operation against a model list.
#include "panellist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Three tests drive the list through its plain C calls. The first two are fixed scripts in which a
// step starts from the cursor, nodes and values the steps before it left, so their order matters.
// The random test applies one operation at a time to both the list and a Model, checks the result
// of the call, then compares count, ends, cursor, search position and back links. The model holds
// the list's own node pointers, so it checks which node sits where as well as the values.
int cmp_int(const void* a, const void* b) { return *static_cast<const int*>(a) - *static_cast<const int*>(b); }

sp_list_node* add(sp_list* l, int v) {
  sp_list_node* n = sp_list_node_new(l);
  *static_cast<int*>(n->data) = v;
  // A non-fatal check, because the fatal ASSERT macros need a function that returns void.
  EXPECT_EQ(sp_list_add(l, n), 0);
  return n;
}

// Walks the next links from the head and leaves the cursor alone, so a check with it cannot
// disturb the state under test.
std::vector<int> values(sp_list* l) {
  std::vector<int> out;
  for (sp_list_node* n = l->head; n != nullptr; n = n->next) out.push_back(*static_cast<int*>(n->data));
  return out;
}

TEST(PanelList, CursorEdges) {
  sp_list* l = sp_list_new(sizeof(int), nullptr, nullptr, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(sp_list_new(0, nullptr, nullptr, nullptr), nullptr);
  sp_list_node* a = add(l, 1);
  sp_list_node* b = add(l, 2);
  sp_list_node* c = add(l, 3);
  EXPECT_EQ(l->current, a) << "the first node is the cursor";
  EXPECT_EQ(sp_list_get_first(l), a);
  EXPECT_EQ(sp_list_get_next(l), b);
  EXPECT_EQ(sp_list_get_next(l), c);
  EXPECT_EQ(sp_list_get_next(l), nullptr);
  EXPECT_EQ(l->current, nullptr);
  EXPECT_EQ(sp_list_get_next(l), nullptr) << "an empty cursor stays empty";
  // Moves with an empty cursor, and inserts next to it, change nothing.
  sp_list_node* d = sp_list_node_new(l);
  EXPECT_EQ(sp_list_move_current(l, 1), -1);
  // A refused insert leaves d unattached, so the same node can be inserted for real further down.
  EXPECT_EQ(sp_list_insert(l, d, 0), -1);
  EXPECT_EQ(sp_list_insert(l, d, 1), -1);
  EXPECT_EQ(l->nodes, 3);
  EXPECT_EQ(l->current, nullptr);
  sp_list_get_first(l);
  // From index 0 five steps would end at 5; the move is cut to the last index, 2, and still
  // reports success.
  EXPECT_EQ(sp_list_move_current(l, 5), 0);
  EXPECT_EQ(l->current, c) << "moving past the tail stops at it";
  EXPECT_EQ(sp_list_move_current(l, -1), 0);
  EXPECT_EQ(l->current, b);
  // Removing the cursor's node moves the cursor on; the tail empties it.
  EXPECT_EQ(sp_list_remove(l), 0);
  EXPECT_EQ(l->current, c);
  EXPECT_EQ(sp_list_remove(l), 0);
  // A removal moves the cursor only towards the tail: the node holding 1 is still there, yet the
  // cursor is empty and the next removal is refused.
  EXPECT_EQ(l->current, nullptr);
  EXPECT_EQ(values(l), std::vector<int>{1});
  EXPECT_EQ(sp_list_remove(l), -1);
  // Inserting before the head and after the tail.
  sp_list_get_first(l);
  *static_cast<int*>(d->data) = 0;
  // The last argument picks the side of the cursor: 1 puts the node before it, 0 after it. With
  // the cursor on the head, 1 makes d the new head.
  EXPECT_EQ(sp_list_insert(l, d, 1), 0);
  EXPECT_EQ(l->head, d);
  EXPECT_EQ(sp_list_insert(l, d, 1), -1) << "already attached";
  sp_list_node* e = sp_list_node_new(l);
  *static_cast<int*>(e->data) = 9;
  sp_list_get_tail(l);
  EXPECT_EQ(sp_list_insert(l, e, 0), 0);
  EXPECT_EQ(l->tail, e);
  sp_list_node* f = sp_list_node_new(l);
  // A side other than 0 or 1 is refused in a list that has nodes, and f stays loose for the insert
  // below.
  EXPECT_EQ(sp_list_insert(l, f, 2), -1);
  EXPECT_EQ(values(l), (std::vector<int>{0, 1, 9}));
  // Positions, other lists' nodes.
  sp_list* other = sp_list_new(sizeof(int), nullptr, nullptr, nullptr);
  sp_list_node* foreign = add(other, 5);
  // A node of another list gives the node count, here 3, and not -1, so a caller must compare the
  // result with the count; -1 is kept for null.
  EXPECT_EQ(sp_list_get_node_pos(l, foreign), 3);
  EXPECT_EQ(sp_list_get_node_pos(l, e), 2);
  EXPECT_EQ(sp_list_get_node_pos(l, nullptr), -1);
  EXPECT_EQ(sp_list_set_current(l, foreign), -1);
  EXPECT_EQ(sp_list_add(l, foreign), -1);
  EXPECT_EQ(sp_list_insert(l, f, 0), 0);
  // With f inserted there are four nodes, so 3 is the last valid position and 4 the first bad one.
  // A successful lookup also moves the cursor.
  EXPECT_EQ(sp_list_get_pos(l, 3), l->tail);
  EXPECT_EQ(l->current, l->tail);
  EXPECT_EQ(sp_list_get_pos(l, 4), nullptr);
  EXPECT_EQ(sp_list_get_pos(l, -1), nullptr);
  sp_list_free(other);
  sp_list_free(l);
}

TEST(PanelList, SearchesAndSorting) {
  sp_list* l = sp_list_new(sizeof(int), nullptr, nullptr, nullptr);
  sp_list_node* n1 = add(l, 3);
  sp_list_node* n2 = add(l, 7);
  sp_list_node* n3 = add(l, 7);
  const int key = 7;
  // Direction 0 searches from the head and 1 from the tail. Each resume starts beyond the last
  // hit, so in 3, 7, 7 the forward search gives the second node, then the third, then null.
  EXPECT_EQ(sp_list_search(l, cmp_int, &key, 0), n2);
  EXPECT_EQ(sp_list_search_next(l, cmp_int, &key), n3);
  EXPECT_EQ(sp_list_search_next(l, cmp_int, &key), nullptr);
  EXPECT_EQ(l->search_dir, SP_LIST_SEARCH_ENDED);
  EXPECT_EQ(sp_list_search_next(l, cmp_int, &key), nullptr);
  // A new search starts afresh even after the last one ended.
  EXPECT_EQ(sp_list_search(l, cmp_int, &key, 1), n3);
  EXPECT_EQ(sp_list_search_next(l, cmp_int, &key), n2);
  EXPECT_EQ(sp_list_search(l, cmp_int, &key, 2), nullptr);
  EXPECT_EQ(sp_list_search(l, cmp_int, &key, -1), nullptr);
  EXPECT_EQ(sp_list_search(l, nullptr, &key, 0), nullptr);
  // Data swap: 3, 1, 2 sorted; the nodes keep their places.
  *static_cast<int*>(n1->data) = 3;
  *static_cast<int*>(n2->data) = 1;
  *static_cast<int*>(n3->data) = 2;
  // Null is what a completed sort returns, so the result cannot serve as the new head.
  EXPECT_EQ(sp_list_sort(l, cmp_int), nullptr);
  EXPECT_EQ(values(l), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(l->head, n1);
  EXPECT_EQ(l->tail, n3);
  EXPECT_EQ(l->current, n1);
  sp_list_free(l);
}

// Global because the list's alloc and free callbacks are plain functions with no argument for a
// context.
int g_allocs = 0, g_frees = 0;
void* counting_alloc(int32_t size) {
  ++g_allocs;
  return std::calloc(1, size_t(size));
}
void counting_free(void* p) {
  ++g_frees;
  std::free(p);
}

// The model: values in order, the cursor as an index (-1 empty), and the
// search state.
struct Model {
  std::vector<sp_list_node*> order;
  // Cursor and hit are kept as indexes, so each insert or removal below must shift them to stay on
  // the same node.
  int cursor = -1;
  // The last hit, or the place a failed resume stopped at; -1 when there is none.
  int found = -1;
  // 0 is forward, 1 backward, 2 a search that has ended.
  int dir = 0;
};

TEST(PanelList, ARandomRunMatchesAModel) {
  g_allocs = g_frees = 0;
  sp_list* l = sp_list_new(sizeof(int), nullptr, counting_alloc, counting_free);
  Model m;
  std::vector<sp_list_node*> loose;  // made, not attached
  // The fixed seed makes a failing step repeat exactly. One more or one fewer draw anywhere in the
  // loop changes the whole run after it.
  std::mt19937 rng(12345);
  auto val = [](sp_list_node* n) { return *static_cast<int*>(n->data); };
  for (int step = 0; step < 20000; ++step) {
    const int op = int(rng() % 12);
    const int size = int(m.order.size());
    switch (op) {
      case 0:
      case 1: {  // a new node, added or inserted
        sp_list_node* n = sp_list_node_new(l);
        *static_cast<int*>(n->data) = int(rng() % 50);
        if (op == 0) {
          ASSERT_EQ(sp_list_add(l, n), 0);
          m.order.push_back(n);
          // Only the first node of an empty list becomes the cursor; adding to a list whose cursor
          // has run off leaves it empty.
          if (size == 0) m.cursor = 0;
        } else {
          const int where = int(rng() % 3);
          const int r = sp_list_insert(l, n, where);
          // Tested before the cursor, which is -1 here too: an empty list takes the node whatever
          // the side, even 2.
          if (size == 0) {
            ASSERT_EQ(r, 0);
            m.order.push_back(n);
            m.cursor = 0;
          } else if (m.cursor < 0 || where == 2) {
            ASSERT_EQ(r, -1);
            loose.push_back(n);
          } else {
            ASSERT_EQ(r, 0);
            // With the cursor at 2, inserting before it uses index 2 and the cursor becomes 3,
            // still the same node; inserting after it uses index 3 and the cursor stays 2.
            const int at = where == 1 ? m.cursor : m.cursor + 1;
            m.order.insert(m.order.begin() + at, n);
            if (where == 1) ++m.cursor;
            if (m.found >= at) ++m.found;
          }
        }
        break;
      }
      case 2: {  // remove the cursor's node
        const int r = sp_list_remove(l);
        if (m.cursor < 0) {
          ASSERT_EQ(r, -1);
          break;
        }
        ASSERT_EQ(r, 0);
        const int at = m.cursor;
        // Losing the hit node moves the hit against the search direction's usual worry of
        // skipping: forward it passes to the next node, backward or ended to the previous one. The
        // index at + 1 counts before the erase, so the last line of this case's shifting must run
        // first.
        if (m.found == at) m.found = m.dir != 0 ? at - 1 : (at + 1 < size ? at : -1);
        else if (m.found > at) --m.found;
        m.order.erase(m.order.begin() + at);
        // After the erase the following node has the removed one's index, so the cursor keeps its
        // number unless the tail went.
        m.cursor = at < int(m.order.size()) ? at : -1;
        break;
      }
      case 3: {  // detach a node somewhere and keep it
        if (size == 0) break;
        const int at = int(rng() % unsigned(size));
        sp_list_node* n = m.order[size_t(at)];
        ASSERT_EQ(sp_list_node_detach(n), 0);
        ASSERT_EQ(sp_list_node_detach(n), -1);
        // Here the index is worked out before the erase: at + 1 < size asks whether a next node
        // exists, and that node then slides down to at.
        if (m.cursor == at) m.cursor = at + 1 < size ? at : -1;
        else if (m.cursor > at) --m.cursor;
        if (m.found == at) m.found = m.dir != 0 ? at - 1 : (at + 1 < size ? at : -1);
        else if (m.found > at) --m.found;
        m.order.erase(m.order.begin() + at);
        loose.push_back(n);
        break;
      }
      case 4: {  // attach a loose node again
        if (loose.empty()) break;
        sp_list_node* n = loose.back();
        loose.pop_back();
        // No list is passed, so the node itself must know its owner. It goes to the tail, wherever
        // it was before.
        ASSERT_EQ(sp_list_node_attach(n), 0);
        m.order.push_back(n);
        if (size == 0) m.cursor = 0;
        break;
      }
      case 5: {  // move
        const int by = int(rng() % 9) - 4;
        const int r = sp_list_move_current(l, by);
        // A move by 0 succeeds even with an empty cursor, so this case comes first.
        if (by == 0) {
          ASSERT_EQ(r, 0);
        } else if (m.cursor < 0) {
          ASSERT_EQ(r, -1);
        } else {
          ASSERT_EQ(r, 0);
          // With five nodes and the cursor at 3, a move by 4 gives min(4, 7) = 4.
          m.cursor = std::max(0, std::min(size - 1, m.cursor + by));
        }
        break;
      }
      case 6: {  // step
        const bool forward = rng() & 1;
        sp_list_node* got = forward ? sp_list_get_next(l) : sp_list_get_prev(l);
        if (m.cursor >= 0) {
          m.cursor += forward ? 1 : -1;
          // Stepping back from index 0 gives -1 by itself; only the step past the tail has to be
          // turned into an empty cursor.
          if (m.cursor >= size) m.cursor = -1;
        }
        ASSERT_EQ(got, m.cursor < 0 ? nullptr : m.order[size_t(m.cursor)]);
        break;
      }
      case 7: {  // jump
        // Draws from -1 to size, so both positions just outside the list come up as well as the
        // valid ones.
        const int i = int(rng() % unsigned(size + 2)) - 1;
        sp_list_node* got = sp_list_get_pos(l, i);
        if (i < 0 || i >= size) {
          ASSERT_EQ(got, nullptr);
        } else {
          ASSERT_EQ(got, m.order[size_t(i)]);
          m.cursor = i;
        }
        break;
      }
      case 8: {  // search
        const int key = int(rng() % 50);
        const int dir = int(rng() % 2);
        sp_list_node* got = sp_list_search(l, cmp_int, &key, dir);
        m.dir = dir;
        int want = -1;
        for (int k = 0; k < size; ++k) {
          const int i = dir == 0 ? k : size - 1 - k;
          if (val(m.order[size_t(i)]) == key) {
            want = i;
            break;
          }
        }
        // A search without a hit ends the search but leaves the earlier hit in place, so m.found
        // is not touched.
        if (want < 0) {
          ASSERT_EQ(got, nullptr);
          m.dir = 2;
        } else {
          ASSERT_EQ(got, m.order[size_t(want)]);
          m.found = want;
        }
        break;
      }
      case 9: {  // resume
        if (m.dir == 2) {
          // An ended search returns null whatever the key; the step counter is just an int to
          // point at.
          ASSERT_EQ(sp_list_search_next(l, cmp_int, &step), nullptr);
          break;
        }
        // With no hit to resume from there is no expected result, so the list is not called.
        if (m.found < 0) break;
        const int key = val(m.order[size_t(m.found)]);
        sp_list_node* got = sp_list_search_next(l, cmp_int, &key);
        const int stepped = m.found + (m.dir == 0 ? 1 : -1);
        int want = -1;
        for (int i = stepped; i >= 0 && i < size; i += m.dir == 0 ? 1 : -1) {
          if (val(m.order[size_t(i)]) == key) {
            want = i;
            break;
          }
        }
        if (want < 0) {
          ASSERT_EQ(got, nullptr);
          m.dir = 2;
          // A failed resume still moves the hit one node on: from 2 it goes to 3 in a list of
          // five, and to none in a list of three.
          m.found = stepped >= 0 && stepped < size ? stepped : -1;
        } else {
          ASSERT_EQ(got, m.order[size_t(want)]);
          m.found = want;
        }
        break;
      }
      case 10: {  // sort now and then
        // One step in 50 and one operation in 12 together give about 33 sorts in the run.
        if (step % 50 != 0) break;
        std::vector<int> v;
        for (sp_list_node* n : m.order) v.push_back(val(n));
        std::sort(v.begin(), v.end());
        sp_list_sort(l, cmp_int);
        ASSERT_EQ(values(l), v);
        // Sorting sends the cursor to the head. The order vector and the hit stay as they are,
        // because values move between nodes and the nodes do not.
        m.cursor = size > 0 ? 0 : -1;
        break;
      }
      default: {  // free a node, attached or not
        if (!loose.empty() && (rng() & 1)) {
          // The freed node comes from loose, so order, cursor and hit need no change.
          ASSERT_EQ(sp_list_node_free(loose.back()), 0);
          loose.pop_back();
        }
        break;
      }
    }
    // The list agrees with the model after every operation.
    ASSERT_EQ(l->nodes, int(m.order.size())) << "step " << step;
    ASSERT_EQ(sp_list_get_nodes(l), int(m.order.size()));
    ASSERT_EQ(l->head, m.order.empty() ? nullptr : m.order.front());
    ASSERT_EQ(l->tail, m.order.empty() ? nullptr : m.order.back());
    ASSERT_EQ(l->current, m.cursor < 0 ? nullptr : m.order[size_t(m.cursor)]) << "step " << step << " op " << op;
    ASSERT_EQ(l->found, m.found < 0 ? nullptr : m.order[size_t(m.found)]) << "step " << step << " op " << op;
    sp_list_node* prev = nullptr;
    for (size_t i = 0; i < m.order.size(); ++i) {
      ASSERT_EQ(m.order[i]->prev, prev);
      ASSERT_EQ(m.order[i]->attached, 1);
      prev = m.order[i];
    }
  }
  // Loose nodes are outside the list, so they are freed one by one, before the list that was given
  // the counting free.
  for (sp_list_node* n : loose) sp_list_node_free(n);
  sp_list_free(l);
  EXPECT_EQ(g_allocs, g_frees) << "every data block went back through the owner's free";
}

}  // namespace
