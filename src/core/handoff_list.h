#pragma once

#include <atomic>

namespace tavimo {

// A list that threads push nodes onto and one thread takes whole, each change a single atomic
// operation: no lock that a thread the machine has put off could hold. Node has a `next` pointer.
template<typename Node>
class HandoffList
{
public:
    void push(Node *node)
    {
        Node *head = m_head.load(std::memory_order_relaxed);
        do {
            node->next = head;
        } while (!m_head.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
    }

    // Everything pushed so far, oldest first.
    Node *takeAll()
    {
        Node *stack = m_head.exchange(nullptr, std::memory_order_acquire);
        Node *ordered = nullptr;
        while (stack) {
            Node *next = stack->next;
            stack->next = ordered;
            ordered = stack;
            stack = next;
        }
        return ordered;
    }

private:
    std::atomic<Node *> m_head{nullptr};
};

} // namespace tavimo
