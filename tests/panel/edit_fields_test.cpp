#include "panel/edit_fields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orvan {
namespace {

TEST(EditFieldNames, EachFieldIsNamedWithItsBandWhereItHasOne) {
    struct Case {
        int Field;
        std::string Name;
    };
    for (const Case& c :
         {Case{2, "EQ band 2 frequency"}, Case{19, "EQ band 3 Q"}, Case{36, "EQ band 4 gain"},
          Case{50, "bass gain"}, Case{51, "treble frequency"}, Case{54, "delay"}, Case{57, "phase"},
          Case{58, "high-pass frequency"}, Case{59, "low-pass frequency"}, Case{64, "gain"},
          Case{65, "all-amplifier gain"}}) {
        const EditField* field = FindField(c.Field);
        ASSERT_NE(field, nullptr) << c.Field;
        EXPECT_EQ(FieldDisplayName(*field), c.Name) << "field " << c.Field;
    }
}

// Within one page no two fields share a name, so a step or a tooltip named after a field
// always says which one it was.
TEST(EditFieldNames, NoTwoFieldsOfAPageShareAName) {
    std::set<std::string> seen;
    for (const EditField& field : EditFields()) {
        const std::string key = std::to_string(static_cast<int>(field.Target)) + "/" +
                                std::to_string(field.Index) + "/" + FieldDisplayName(field);
        EXPECT_FALSE(FieldDisplayName(field).empty()) << "field " << field.Field;
        EXPECT_TRUE(seen.insert(key).second) << "field " << field.Field << ": " << key;
    }
}

}  // namespace
}  // namespace orvan
