// panellist: the doubly linked list with a cursor.
#include "panellist.h"

#include <cstdlib>

namespace {

// Keeps a doubly linked list whose nodes each own one data block, with a cursor and a resumable
// search stored in the list itself. A node is made for one list, starts detached, and is linked by
// attach, add or insert; detaching unlinks it without freeing it. Many getters move the cursor as
// well as returning a node, so calls affect each other. Searches use their own position and leave
// the cursor alone. Removal, cleaning and freeing all go through sp_list_node_free, which releases
// the block with the function that belongs to the list.
void* new_data(const sp_list* l) {
  if (l->data_alloc != nullptr) return l->data_alloc(l->data_size);
  return std::calloc(1, size_t(l->data_size));
}

// An owner that passes data_alloc without data_free gets free() here, so its blocks must then come
// from malloc or calloc.
void free_data(const sp_list* l, void* data) {
  if (l->data_free != nullptr) l->data_free(data);
  else std::free(data);
}

// Visits nodes from `from` along next (forward) or prev (backward) for the
// first whose data matches; the end sets the search as ended.
sp_list_node* scan(sp_list* l, sp_list_node* from, sp_list_compare_func compare, const void* key) {
  // The direction is read once, before the end of the scan overwrites search_dir with the ended
  // mark.
  const bool forward = l->search_dir == SP_LIST_FORWARD;
  for (sp_list_node* n = from; n != nullptr; n = forward ? n->next : n->prev) {
    if (compare(n->data, key) == 0) {
      l->found = n;
      return n;
    }
  }
  // From here sp_list_search_next returns null until sp_list_search starts again; found keeps
  // whatever it held.
  l->search_dir = SP_LIST_SEARCH_ENDED;
  return nullptr;
}

}  // namespace

sp_list* sp_list_new(int32_t data_size, sp_list_user_func user_func, sp_list_alloc_func data_alloc,
                     sp_list_free_func data_free) {
  if (data_size < 1) return nullptr;
  auto* l = static_cast<sp_list*>(std::calloc(1, sizeof(sp_list)));
  if (l == nullptr) return nullptr;
  l->user_func = user_func;
  l->data_alloc = data_alloc;
  l->data_free = data_free;
  l->data_size = data_size;
  // The zeroed record has no head, tail, cursor or found node, so only the non-zero fields need
  // setting.
  l->search_dir = SP_LIST_FORWARD;
  return l;
}

sp_list_node* sp_list_node_new(sp_list* list) {
  if (list == nullptr) return nullptr;
  auto* n = static_cast<sp_list_node*>(std::calloc(1, sizeof(sp_list_node)));
  if (n == nullptr) return nullptr;
  n->data = new_data(list);
  if (n->data == nullptr) {
    std::free(n);
    return nullptr;
  }
  // This ties the node to its list for good. sp_list_node_free reads the list through this
  // pointer, so a detached node has to be freed before its list is.
  n->list = list;
  return n;
}

int sp_list_node_attach(sp_list_node* node) {
  if (node == nullptr || node->list == nullptr || node->attached) return -1;
  sp_list* l = node->list;
  node->prev = l->tail;
  node->next = nullptr;
  if (l->tail != nullptr) {
    l->tail->next = node;
  } else {
    l->head = node;
    // Only an empty list sets the cursor here; later appends leave it where it is, even if it has
    // run off the end.
    l->current = node;
  }
  l->tail = node;
  node->attached = 1;
  l->nodes++;
  return 0;
}

int sp_list_add(sp_list* list, sp_list_node* node) {
  if (list == nullptr || node == nullptr || node->attached || node->list != list) return -1;
  return sp_list_node_attach(node);
}

int sp_list_insert(sp_list* list, sp_list_node* node, int where) {
  if (list == nullptr || node == nullptr || node->attached || node->list != list) return -1;
  if (list->nodes == 0) {
    node->prev = node->next = nullptr;
    list->head = list->tail = list->current = node;
  } else {
    sp_list_node* at = list->current;
    // Checked before any link changes, so a refused node stays detached and can be tried again.
    // The empty-list branch above never looks at `where`.
    if (at == nullptr || (where != 0 && where != 1)) return -1;
    // With A B and the cursor on B, inserting X here gives A X B. At the head there is no previous
    // node, so the list's head must move instead.
    if (where == 1) {
      node->prev = at->prev;
      node->next = at;
      if (at->prev != nullptr) at->prev->next = node;
      else list->head = node;
      at->prev = node;
    } else {
      node->next = at->next;
      node->prev = at;
      if (at->next != nullptr) at->next->prev = node;
      else list->tail = node;
      at->next = node;
    }
  }
  node->attached = 1;
  list->nodes++;
  return 0;
}

int sp_list_node_detach(sp_list_node* node) {
  if (node == nullptr || !node->attached || node->list == nullptr) return -1;
  sp_list* l = node->list;
  // Saved first because the node's own links are cleared before the neighbours are joined.
  sp_list_node *p = node->prev, *n = node->next;
  node->prev = node->next = nullptr;
  if (l->head == node) l->head = n;
  if (l->tail == node) l->tail = p;
  // The cursor passes to the following node, so detaching the tail under the cursor leaves it
  // empty although other nodes may remain.
  if (l->current == node) l->current = n;
  if (l->found == node) l->found = l->search_dir != SP_LIST_FORWARD ? p : n;
  if (p != nullptr) p->next = n;
  if (n != nullptr) n->prev = p;
  l->nodes--;
  node->attached = 0;
  return 0;
}

int sp_list_node_free(sp_list_node* node) {
  if (node == nullptr) return -1;
  // Unlinking first keeps the neighbours, head, tail and cursor from pointing at freed memory.
  if (node->attached) sp_list_node_detach(node);
  if (node->list != nullptr) free_data(node->list, node->data);
  else std::free(node->data);
  std::free(node);
  return 0;
}

int sp_list_remove(sp_list* list) {
  if (list == nullptr) return -1;
  // Since detaching moves the cursor on, repeated calls delete from the cursor to the tail and
  // then return -1.
  return sp_list_node_free(list->current);
}

// Each pass frees the head and its successor takes over, until none is left. The list itself stays
// usable.
int sp_list_clean(sp_list* list) {
  if (list == nullptr) return -1;
  while (list->nodes > 0 && list->head != nullptr) sp_list_node_free(list->head);
  return 0;
}

// Frees the linked nodes and the list; detached nodes are not reached and remain the caller's to
// free beforehand.
int sp_list_free(sp_list* list) {
  if (list == nullptr) return -1;
  if (list->nodes > 0) sp_list_clean(list);
  std::free(list);
  return 0;
}

sp_list_node* sp_list_get_first(sp_list* list) {
  if (list == nullptr) return nullptr;
  return list->current = list->head;
}

sp_list_node* sp_list_get_tail(sp_list* list) {
  if (list == nullptr) return nullptr;
  return list->current = list->tail;
}

sp_list_node* sp_list_get_next(sp_list* list) {
  if (list == nullptr || list->current == nullptr) return nullptr;
  // Stepping past the tail empties the cursor, after which stepping back also gives null. The
  // cursor has to be placed again, for instance with sp_list_get_tail.
  return list->current = list->current->next;
}

sp_list_node* sp_list_get_prev(sp_list* list) {
  if (list == nullptr || list->current == nullptr) return nullptr;
  return list->current = list->current->prev;
}

sp_list_node* sp_list_get_current(sp_list* list) { return list != nullptr ? list->current : nullptr; }

int sp_list_set_current(sp_list* list, sp_list_node* node) {
  if (list == nullptr || node == nullptr || node->list != list || !node->attached) return -1;
  list->current = node;
  return 0;
}

int sp_list_move_current(sp_list* list, int n) {
  if (list == nullptr) return -1;
  if (n == 0) return 0;
  if (list->current == nullptr) return -1;
  // Counting in long long lets the lowest int, -2147483648, be negated without overflow. On A B C
  // with the cursor on B, n = 5 stops at C and still returns 0.
  for (long long i = 0, steps = n < 0 ? -(long long)n : n; i < steps; ++i) {
    sp_list_node* next = n > 0 ? list->current->next : list->current->prev;
    if (next == nullptr) break;
    list->current = next;
  }
  return 0;
}

sp_list_node* sp_list_get_pos(sp_list* list, int index) {
  if (list == nullptr || index < 0 || index >= list->nodes) return nullptr;
  sp_list_node* n = list->head;
  for (int i = 0; i < index && n != nullptr; ++i) n = n->next;
  // A valid index also moves the cursor there; an index out of range leaves it alone.
  if (n != nullptr) list->current = n;
  return n;
}

int sp_list_get_node_pos(sp_list* list, sp_list_node* node) {
  if (list == nullptr || node == nullptr) return -1;
  int i = 0;
  for (sp_list_node* n = list->head; n != nullptr; n = n->next, ++i)
    if (n == node) return i;
  return list->nodes == 0 ? 0 : list->nodes;
}

int sp_list_get_nodes(sp_list* list) { return list != nullptr ? list->nodes : 0; }

sp_list_node* sp_list_node_get_prev(sp_list_node* node) { return node != nullptr ? node->prev : nullptr; }
sp_list_node* sp_list_node_get_next(sp_list_node* node) { return node != nullptr ? node->next : nullptr; }
void* sp_list_node_get_data(sp_list_node* node) { return node != nullptr ? node->data : nullptr; }

sp_list_node* sp_list_search(sp_list* list, sp_list_compare_func compare, const void* key, int direction) {
  if (list == nullptr || compare == nullptr || (direction != SP_LIST_FORWARD && direction != SP_LIST_BACKWARD))
    return nullptr;
  // Starting over replaces an ended state, so a list can be searched again after a miss.
  list->search_dir = direction;
  return scan(list, direction == SP_LIST_FORWARD ? list->head : list->tail, compare, key);
}

sp_list_node* sp_list_search_next(sp_list* list, sp_list_compare_func compare, const void* key) {
  if (list == nullptr || compare == nullptr || list->search_dir == SP_LIST_SEARCH_ENDED) return nullptr;
  if (list->search_dir != SP_LIST_FORWARD && list->search_dir != SP_LIST_BACKWARD) {
    list->search_dir = SP_LIST_SEARCH_ENDED;
    return nullptr;
  }
  // A new list has a direction but no match yet, so asking for the next one before any search ends
  // up here.
  if (list->found == nullptr) {
    list->search_dir = SP_LIST_SEARCH_ENDED;
    return nullptr;
  }
  // Stepping off the last match first keeps it from being returned twice. If it was the final
  // node, the scan starts from null and ends the search.
  list->found = list->search_dir == SP_LIST_FORWARD ? list->found->next : list->found->prev;
  return scan(list, list->found, compare, key);
}

sp_list_node* sp_list_sort(sp_list* list, sp_list_compare_func compare) {
  if (list == nullptr || compare == nullptr) return nullptr;
  list->current = list->head;
  if (list->head == nullptr) return nullptr;
  // Before each pass the nodes ahead of b are in order, and the pass works b's data into them: 3 1
  // 2 becomes 1 3 2, then 1 2 3. Equal items may change places.
  for (sp_list_node* b = list->head->next; b != nullptr; b = b->next) {
    for (sp_list_node* a = list->head; a != b; a = a->next) {
      if (compare(a->data, b->data) > 0) {
        // Only the data pointers change places, so a node pointer held by the caller may show
        // different data after a sort.
        void* t = a->data;
        a->data = b->data;
        b->data = t;
      }
    }
  }
  return nullptr;
}
