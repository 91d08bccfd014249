// Object kinds: what sp_obj_create gives every kind, the order of the
// constructors and destructors along a kind's bases, and the link into the
// parent.
#include "tk_support.h"

#include "sp_class.h"

#include <string>
#include <vector>

namespace {

using tk::Screen;

std::vector<std::string> g_calls;

// A container kind of the test's own, built on the container kind.
struct Panel : sp_container {
  int32_t own[3];
};

void panel_construct(sp_obj* o) {
  auto* p = static_cast<Panel*>(o);
  // The container kind's constructor has run already.
  g_calls.push_back(p->add_obj == sp_container_add_obj ? "construct after base" : "construct before base");
  p->bg_color = 0x11223344u;
  p->own[1] = 7;
}
void panel_destruct(sp_obj* o) {
  // The children are still there: the kind goes before its base.
  g_calls.push_back("destruct with " + std::to_string(static_cast<Panel*>(o)->child_count) + " children");
}
int panel_free(sp_obj* o);

const sp_class kPanel = {
    int32_t(0x80000077u), &sp_container_class, sizeof(Panel), panel_construct, panel_destruct,
    {nullptr, nullptr, nullptr, nullptr, sp_obj_noop, sp_slot<sp_container_show>, nullptr, sp_obj_get_status,
     panel_free},
    "Not enough memory space for panel!\n",
};
int panel_free(sp_obj* o) { return sp_obj_destroy(&kPanel, o); }

TEST(PanelKinds, CreateGivesTheCommonDefaultsAndLinksIntoTheParent) {
  Screen screen{fbdev::Geometry::argb8888(32, 24)};
  g_calls.clear();
  sp_page* page = main_screen.page_table[0];
  auto* p = sp_obj_create_as<Panel>(&kPanel, page, 1, 2, 30, 20);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(g_calls, std::vector<std::string>{"construct after base"});
  EXPECT_EQ(p->x, 1);
  EXPECT_EQ(p->y, 2);
  EXPECT_EQ(p->width, 30);
  EXPECT_EQ(p->height, 20);
  EXPECT_EQ(p->type, int32_t(0x80000077u));
  EXPECT_EQ(p->flags, 0u);
  EXPECT_EQ(p->status, 0u);
  EXPECT_EQ(p->alpha, 255u);
  EXPECT_EQ(p->border_width, 0);
  for (uint32_t v : {p->border_top, p->border_bottom, p->border_left, p->border_right}) EXPECT_EQ(v, SP_BORDER_NORMAL);
  for (uint32_t v : {p->border_top_focus, p->border_bottom_focus, p->border_left_focus, p->border_right_focus})
    EXPECT_EQ(v, SP_BORDER_FOCUS);
  EXPECT_EQ(p->handler, nullptr);
  EXPECT_EQ(p->handler_data, 0u);
  // Exactly the kind's slots, empty ones included.
  const sp_op want[9] = {nullptr, nullptr, nullptr, nullptr, sp_obj_noop, sp_slot<sp_container_show>, nullptr,
                         sp_obj_get_status, panel_free};
  const sp_op got[9] = {p->set_focus, p->unset_focus, p->set_select, p->unset_select, p->hide,
                        p->show, p->repaint, p->get_status, p->free};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], want[i]) << "slot " << i;
  EXPECT_EQ(p->bg_backup, nullptr);
  EXPECT_EQ(p->fg_backup, nullptr);
  EXPECT_EQ(p->bg_color, 0x11223344u) << "the kind's constructor has the last word";
  EXPECT_EQ(p->bg_image[0], '\0');
  EXPECT_EQ(p->own[0], 0);
  EXPECT_EQ(p->own[1], 7);
  EXPECT_EQ(p->own[2], 0);
  // Linked at the head of the parent's chain, on the parent's page.
  EXPECT_EQ(p->page, 0);
  EXPECT_EQ(p->parent, page);
  EXPECT_EQ(page->children, p);
  EXPECT_EQ(page->child_count, 1);

  // A child of the new kind takes its page and goes with it.
  sp_container* inner = sp_container_new(p, 2, 2, 4, 4);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->page, 0);
  sp_text_label* label = sp_text_label_new(inner, 3, 3, 2, 2, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->parent, inner);
  inner->set_focus(inner);
  EXPECT_EQ(page->focus, inner);
  EXPECT_EQ(sp_container_del_obj(page, p), 0);
  EXPECT_EQ(g_calls.back(), "destruct with 1 children");
  EXPECT_EQ(page->focus, nullptr) << "a released object holds no focus";
  EXPECT_EQ(page->child_count, 0);

  // Without a parent: page -1 and no links.
  auto* loose = sp_obj_create_as<Panel>(&kPanel, nullptr, 0, 0, 1, 1);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->page, -1);
  EXPECT_EQ(loose->parent, nullptr);
  EXPECT_EQ(loose->next, nullptr);
  loose->free(loose);
}

}  // namespace
