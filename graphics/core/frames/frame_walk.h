#pragma once
// graphics/core/frames/ holds the frame hierarchy, its lists, walks and
// synchronisation.
//
// Depth-first walk over the frames below a frame, without recursion (through
// the parent and sibling links), so that hierarchies of any depth read from a
// file cannot exhaust the stack. enter (frame) runs before the frame's
// children, leave (frame) after them; neither may change the links.
#include "graphics/core/frames/frame.h"

template <typename Enter, typename Leave>
void QfFrameWalkBelow(QfFrame* top, Enter enter, Leave leave) {
    QfFrame* node = top->child;
    while (node != nullptr) {
        enter(node);
        if (node->child != nullptr) {
            node = node->child;
            continue;
        }
        for (;;) {
            leave(node);
            if (node->next != nullptr) {
                node = node->next;
                break;
            }
            node = QfFrameGetParent(node);
            if (node == top) {
                return;
            }
        }
    }
}
