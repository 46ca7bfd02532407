// The wire form between the office service and its clients: what goes in comes out, type for type.
#include "office/client/wire.h"
#include "platform/automation/fake_automation.h"

#include <gtest/gtest.h>

using namespace vh::automation;
using vh::automation::fake::FakeAutomation;

// Every value must come back equal through encodeValue and decodeValue, on its own and inside a
// call. Objects cross as handle strings made by toHandle and resolved by fromHandle.
TEST(Wire, CarriesEveryVariantTypeAndErrorNumber)
{
    FakeAutomation fake;
    ObjectPtr document = fake.makeObject("Document", "Document");
    // Only document has a real handle; any other object, the null one included, encodes as "?".
    wire::ToHandle toHandle = [&](const ObjectPtr& object) { return object == document ? "17" : "?"; };
    // fromHandle receives the type name as well as the handle; a handle it does not know fails
    // with ServerGone.
    wire::FromHandle fromHandle = [&](const QString& handle, const QString& type) -> vh::Result<ObjectPtr> {
        EXPECT_EQ(type, "Document");
        if (handle != "17")
            return automationError(errors::ServerGone, "unknown handle");
        return document;
    };

    // int16 and int32 zeros must stay apart by type. A string that is not valid UTF-8 and one with
    // a NUL byte (its length given so the NUL is kept) must also survive unchanged.
    const std::vector<Variant> values
        = {Variant(), Variant::missing(), Variant(true), Variant(false), Variant::int16(-5),
            Variant::int16(0), Variant::int32(0), Variant::int32(-70000), Variant(2.5), Variant(""),
            Variant("Gr\xc3\xbc\xc3\x9f"
                    "e \xe2\x82\xac \"quoted\"\n\ttab"),
            Variant("caf\xe9 \x80.doc"), Variant(std::string("nul\0byte", 8)), Variant(document),
            Variant(ObjectPtr())};
    for (const Variant& value : values) {
        SCOPED_TRACE(describe(value));
        auto back = wire::decodeValue(wire::encodeValue(value, toHandle), fromHandle);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, value) << describe(*back);
    }

    // Named arguments come back with their names in the same case and order.
    std::vector<NamedArgument> named = {{"fileName", Variant("/tmp/a b.doc")}, {"Format", Variant::int16(0)}};
    std::vector<Variant> arguments;
    std::vector<NamedArgument> namedBack;
    ASSERT_TRUE(
        wire::decodeCall(wire::encodeCall(values, named, toHandle), arguments, namedBack, fromHandle));
    EXPECT_EQ(arguments, values);
    ASSERT_EQ(namedBack.size(), named.size());
    for (std::size_t i = 0; i < named.size(); ++i) {
        EXPECT_EQ(namedBack[i].name, named[i].name);
        EXPECT_EQ(namedBack[i].value, named[i].value);
    }

    // Zero and a two-line description must also survive the error encoding.
    for (long number : {long(errors::FileNotFound), long(errors::ServerGone), 0L}) {
        auto error = wire::decodeError(wire::encodeError(automationError(number, "first line\nsecond line")));
        EXPECT_EQ(error.number, number);
        EXPECT_EQ(error.description, "first line\nsecond line");
    }
    // Text that does not decode as an error becomes ServerGone.
    EXPECT_EQ(wire::decodeError("garbled").number, errors::ServerGone);
}
