// How a kernel table is declared. Each table lists its slots once, as an
// X-macro of entries X(name, type, scalar, bits):
//   name    the slot's name, the member callers use;
//   type    its function-pointer type;
//   scalar  the plain kernel that a table holds until a faster variant
//           replaces it, and that every variant must equal bit for bit;
//   bits    the sample depth the slot serves, for the checker.
// The table struct is built from that list, so a slot cannot exist without
// its entry; KIV_ASSERT_SLOTS holds the struct to one pointer per entry, and
// the checker walks the same list, so a new slot without a checker for its
// type does not compile.
#pragma once

#include <cstddef>

#define KIV_SLOT_MEMBER(name, type, scalar, bits) type name = scalar;
#define KIV_SLOT_COUNT(name, type, scalar, bits) +1

// The struct Table holds exactly the slots of LIST, starting at member first.
#define KIV_ASSERT_SLOTS(Table, first, LIST)                                                             \
    static_assert((sizeof(Table) - offsetof(Table, first)) / sizeof(void*) == (0 LIST(KIV_SLOT_COUNT)) && \
                      (sizeof(Table) - offsetof(Table, first)) % sizeof(void*) == 0,                     \
                  #Table " has a member that is not in its slot list")
