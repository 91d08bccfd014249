// panellist: a doubly linked list of fixed-size data blocks with a cursor.
// The list allocates each node's data block itself (zero-filled) or through
// the owner's allocator, searches with the owner's compare function forwards
// or backwards and can resume a search, and sorts by swapping data between
// nodes (the nodes keep their places).
//
// Results: 0 success, -1 failure unless stated; a null list or node where
// one is needed gives -1 (null, or 0 for the accessors). Nothing is printed.
#pragma once

#include <cstdint>

struct sp_list;

struct sp_list_node {
  sp_list* list;  // the list it was made for
  sp_list_node* prev;
  sp_list_node* next;
  int32_t attached;  // 1 while linked into the list
  void* data;        // the node's data block, data_size bytes
};

typedef int (*sp_list_user_func)(void*);
typedef void* (*sp_list_alloc_func)(int32_t size);
typedef void (*sp_list_free_func)(void* data);
// Searches: compare(node data, key) == 0 matches. Sorting: a goes before b
// where compare(a, b) is not above 0.
typedef int (*sp_list_compare_func)(const void* a, const void* b);

enum : int32_t { SP_LIST_FORWARD = 0, SP_LIST_BACKWARD = 1, SP_LIST_SEARCH_ENDED = 2 };

struct sp_list {
  sp_list_node* head;
  sp_list_node* tail;
  sp_list_node* current;  // the cursor; empty once moved past either end
  sp_list_node* found;    // where the last search stopped
  sp_list_user_func user_func;  // kept for the owner
  sp_list_alloc_func data_alloc;  // null: the list's own zero-filled blocks
  sp_list_free_func data_free;    // null: free()
  int32_t data_size;
  int32_t search_dir;  // SP_LIST_FORWARD, SP_LIST_BACKWARD or SP_LIST_SEARCH_ENDED
  int32_t nodes;
};

// null when the size is below 1 or memory runs out.
sp_list* sp_list_new(int32_t data_size, sp_list_user_func user_func, sp_list_alloc_func data_alloc,
                     sp_list_free_func data_free);
// A detached node with its data block; null when either allocation fails.
sp_list_node* sp_list_node_new(sp_list* list);
// Appends the node at the tail of its own list (the first node also becomes
// the cursor); -1 when it is attached already.
int sp_list_node_attach(sp_list_node* node);
// -1 for a node of another list or an attached one; else attaches it.
int sp_list_add(sp_list* list, sp_list_node* node);
// Links the node next to the cursor: where 1 before it, 0 after it (the
// cursor stays). An empty list takes it as head, tail and cursor. -1 for an
// attached node, a node of another list, another `where`, or a non-empty
// list whose cursor is empty (there is nothing to insert next to).
int sp_list_insert(sp_list* list, sp_list_node* node, int where);
int sp_list_node_detach(sp_list_node* node);
// Detaches the node when attached and releases its data and the node.
int sp_list_node_free(sp_list_node* node);
// Releases the cursor's node (-1 when the cursor is empty).
int sp_list_remove(sp_list* list);
int sp_list_clean(sp_list* list);
int sp_list_free(sp_list* list);

sp_list_node* sp_list_get_first(sp_list* list);
sp_list_node* sp_list_get_tail(sp_list* list);
sp_list_node* sp_list_get_next(sp_list* list);
sp_list_node* sp_list_get_prev(sp_list* list);
sp_list_node* sp_list_get_current(sp_list* list);
int sp_list_set_current(sp_list* list, sp_list_node* node);
// |n| steps towards the tail (n > 0) or the head (n < 0); a step that would
// leave the list is not taken. -1 with the cursor empty (nothing moves).
int sp_list_move_current(sp_list* list, int n);
sp_list_node* sp_list_get_pos(sp_list* list, int index);
// The node's index from the head: 0 for the head or an empty list, the
// number of nodes when it is not in the list, -1 for a null argument.
int sp_list_get_node_pos(sp_list* list, sp_list_node* node);
int sp_list_get_nodes(sp_list* list);
sp_list_node* sp_list_node_get_prev(sp_list_node* node);
sp_list_node* sp_list_node_get_next(sp_list_node* node);
void* sp_list_node_get_data(sp_list_node* node);

// The first node from the head (direction 0) or the tail (1) whose data
// matches; null, ending the search, when none does. Any other direction
// gives null.
sp_list_node* sp_list_search(sp_list* list, sp_list_compare_func compare, const void* key, int direction);
// The next match after the last one, in the same direction.
sp_list_node* sp_list_search_next(sp_list* list, sp_list_compare_func compare, const void* key);
// Ascending order by compare; returns null.
sp_list_node* sp_list_sort(sp_list* list, sp_list_compare_func compare);
