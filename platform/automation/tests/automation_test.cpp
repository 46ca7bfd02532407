/*
 * Tests the automation layer through its fake server: Variant conversions as a late-bound caller
 * sees them, calls on a null object, and the fake's call log, injected failures,
 * dispatch-identifier calls and spreadsheet model. Each test builds a FakeAutomation, adds an
 * application model, then drives it through the free functions get, put, call, getObject and
 * invokeById. These return Results whose error carries a number from errors. The fake records
 * every call in order, so tests compare its text form against an expected list.
 */
#include "platform/automation/automation.h"
#include "platform/automation/dispatch_ids.h"
#include "platform/automation/fake_automation.h"

#include <gtest/gtest.h>

using namespace vh::automation;
using vh::automation::fake::FakeAutomation;
using vh::automation::fake::FakeSheet;

TEST(Variant, ConvertsAsALateBoundCallerExpects)
{
    // One row per value, giving the expected toLong, toString and toBool results, with sentinels
    // standing for a conversion that must fail.
    struct Case {
        const char* name;
        Variant value;
        long asLong; // LONG_MIN: conversion fails with a type mismatch
        // nullptr: toString must fail, as it does for a missing argument.
        const char* asString;
        int asBool; // -1: fails
    };
    const long fails = LONG_MIN;
    // Worked rows: 2.5 converts to 2 because halves round to the even neighbour; " 12 " converts
    // to 12 while its string form keeps the spaces; "TRUE" is no number, yet it is a boolean;
    // "abc" is neither.
    const Case cases[] = {
        {"empty", Variant(), 0, "", 0},
        {"true is -1", Variant(true), -1, "True", 1},
        {"16-bit", Variant::int16(7), 7, "7", 1},
        {"32-bit negative", Variant(-40000), -40000, "-40000", 1},
        {"double rounds half to even", Variant(2.5), 2, "2.5", 1},
        {"numeric string", Variant(" 12 "), 12, " 12 ", 1},
        {"text", Variant("abc"), fails, "abc", -1},
        {"text true", Variant("TRUE"), fails, "TRUE", 1},
        {"missing", Variant::missing(), fails, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto number = c.value.toLong();
        if (c.asLong == fails) {
            ASSERT_FALSE(number);
            // A failed conversion must fail with TypeMismatch in particular, not merely fail.
            EXPECT_EQ(number.error().number, errors::TypeMismatch);
        } else {
            ASSERT_TRUE(number);
            EXPECT_EQ(*number, c.asLong);
        }
        auto text = c.value.toString();
        // Presence is checked first, because only the missing argument has no string form.
        EXPECT_EQ(bool(text), c.asString != nullptr);
        if (text && c.asString) {
            EXPECT_EQ(*text, c.asString);
        }
        auto flag = c.value.toBool();
        EXPECT_EQ(bool(flag), c.asBool != -1);
        if (flag) {
            EXPECT_EQ(*flag, c.asBool == 1);
        }
    }
    // 2147483648 is one past the largest 32-bit signed value, so the conversion must fail rather
    // than wrap.
    EXPECT_FALSE(Variant(2147483648.0).toLong());
    EXPECT_NE(Variant::int16(1), Variant(1)) << "16- and 32-bit integers stay distinct";
}

TEST(Automation, CallsOnANullObjectFailWithObjectNotSet)
{
    ObjectPtr nothing;
    EXPECT_EQ(call(nothing, "Open").error().number, errors::ObjectNotSet);
    EXPECT_EQ(put(nothing, "Visible", false).error().number, errors::ObjectNotSet);
    // An empty Variant holds no object and answers ObjectNotSet, while a string that is no object
    // answers TypeMismatch.
    EXPECT_EQ(Variant().toObject().error().number, errors::ObjectNotSet);
    EXPECT_EQ(Variant("x").toObject().error().number, errors::TypeMismatch);
}

TEST(FakeAutomation, RecordsCallsInOrderWithNamedArguments)
{
    FakeAutomation fake;
    fake.addWord();
    // createObject is recorded too, as the first entry of the expected log.
    auto word = fake.createObject("word.application");
    ASSERT_TRUE(word);
    ASSERT_TRUE(put(*word, "Visible", false));
    auto documents = getObject(*word, "Documents");
    ASSERT_TRUE(documents);
    // Named arguments keep their spelling and order in the log, and a 16-bit integer prints with
    // an "s" suffix (Format:=0s).
    auto opened = call(*documents, "Open", {}, {{"fileName", "/tmp/a b.doc"}, {"Format", Variant::int16(0)}});
    ASSERT_TRUE(opened);
    // Every get and getObject is logged as its own entry, so going through Documents.Application
    // twice gives two log lines below.
    auto printer = get(*getObject(*documents, "Application"), "ActivePrinter");
    ASSERT_TRUE(printer);
    EXPECT_EQ(*printer->toString(), "Default Printer");
    ASSERT_TRUE(put(*getObject(*documents, "Application"), "ActivePrinter", "PRINZO"));
    EXPECT_EQ(*get(*word, "ActivePrinter")->toString(), "PRINZO")
        << "Documents.Application is the application";

    const std::vector<std::string> expected = {
        "CreateObject(\"word.application\")",
        "Word.Application.Visible = False",
        "Word.Application.Documents",
        "Documents.Open(fileName:=\"/tmp/a b.doc\", Format:=0s)",
        "Documents.Application",
        "Word.Application.ActivePrinter",
        "Documents.Application",
        "Word.Application.ActivePrinter = \"PRINZO\"",
        "Word.Application.ActivePrinter",
    };
    EXPECT_EQ(fake.callTexts(), expected);
}

TEST(FakeAutomation, InjectsAChosenFailureAndAnswersUnknownMembersWith438)
{
    FakeAutomation fake;
    auto app = fake.addPowerPoint();
    // The final 2 makes the second matching call fail: the first PrintOut succeeds, the second
    // fails, and the third succeeds again.
    fake.failCall("Presentation", "PrintOut", errors::ServerGone, "The RPC server is unavailable.", 2);
    auto presentations = getObject(app, "Presentations");
    auto presentation = call(*presentations, "Open", {}, {{"fileName", "/x.ppt"}})->toObject();
    ASSERT_TRUE(presentation);
    EXPECT_TRUE(call(*presentation, "PrintOut"));
    // Lowercase on purpose: members match regardless of case, and this still counts as the second
    // PrintOut.
    auto second = call(*presentation, "printout");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().number, 0x800706BE);
    // A call that failed is still recorded, flagged as failed.
    EXPECT_TRUE(fake.calls().back().failed);
    EXPECT_TRUE(call(*presentation, "PrintOut")) << "an injected failure fires once";

    // An unmodelled member answers MemberNotFound instead of an empty value.
    auto unknown = get(app, "NoSuchThing");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().number, errors::MemberNotFound);

    // An empty object name with the member CreateObject injects a failure into object creation
    // itself.
    fake.failCall("", "CreateObject", errors::CantCreateObject, "cannot start");
    EXPECT_EQ(fake.createObject("Powerpoint.Application").error().number, errors::CantCreateObject);
    EXPECT_EQ(fake.createObject("Visio.Application").error().number, errors::CantCreateObject);
}

TEST(FakeAutomation, AnswersCallsByDispatchIdentifier)
{
    FakeAutomation fake;
    auto excel = fake.addExcel({FakeSheet {}});
    // Raw dispatch identifiers stand in for names, as a caller without type information sends
    // them, and a put by identifier lands in the object's stored values.
    ASSERT_TRUE(invokeById(excel, 558, CallKind::PropertyPut, {true}));
    EXPECT_EQ(excel->value("Visible"), Variant(true));
    auto workbooks = invokeById(excel, 572, CallKind::PropertyGet)->toObject();
    ASSERT_TRUE(workbooks);
    // Positional arguments: thirteen slots, all Missing except the file name in slot 0 and a
    // 16-bit integer in slot 2.
    std::vector<Variant> open(13, Variant::missing());
    open[0] = "/a.xls";
    open[2] = Variant::int16(1);
    auto workbook = invokeById(*workbooks, dispid::kWorkbooksOpen, CallKind::Method, open)->toObject();
    ASSERT_TRUE(workbook);
    int printed = 0;
    // The print hook counts jobs, so the test can tell that PrintOut reached the model exactly
    // once.
    fake.onPrint([&](const auto&) { ++printed; });
    EXPECT_TRUE(invokeById(
        *workbook, dispid::kWorkbookPrintOut, CallKind::Method, std::vector<Variant>(8, Variant::missing())));
    EXPECT_EQ(printed, 1);
    // Missing arguments print as <Missing>, and the recorded call keeps the identifier it was made
    // with.
    EXPECT_EQ(fake.calls().back().text(),
        "Workbook.PrintOut(<Missing>, <Missing>, <Missing>, <Missing>, <Missing>, <Missing>, <Missing>, "
        "<Missing>)");
    EXPECT_EQ(fake.calls().back().call.dispatchId, dispid::kWorkbookPrintOut);
}

TEST(FakeAutomation, ExcelModelAnswersSheetQuestions)
{
    FakeAutomation fake;
    auto excel
        = fake.addExcel({FakeSheet {}, FakeSheet {12, "Name", 0}, FakeSheet {1, Variant(), std::nullopt}});
    ASSERT_TRUE(call(*getObject(excel, "Workbooks"), "Open", {}, {{"fileName", "/a.xls"}}));
    auto sheets = getObject(*getObject(excel, "ActiveWorkbook"), "Sheets");
    EXPECT_EQ(*get(*sheets, "Count")->toLong(), 3);
    // Item counts from 1, so 2 is the second sheet, and 4 is out of range when there are three
    // sheets.
    auto second = call(*sheets, "Item", {2})->toObject();
    auto used = getObject(*second, "UsedRange");
    EXPECT_EQ(*get(*used, "Count")->toLong(), 12);
    EXPECT_EQ(*get(*used, "cells", {1, 1})->toString(), "Name");
    EXPECT_EQ(*get(*getObject(*second, "chartobjects"), "Count")->toLong(), 0);
    auto third = call(*sheets, "Item", {3})->toObject();
    EXPECT_EQ(get(*third, "chartobjects").error().number, errors::MemberNotFound);
    EXPECT_EQ(call(*sheets, "Item", {4}).error().number, errors::SubscriptOutOfRange);
}
