/*
 * Checks how an error's text is built and printed: numbers with their hexadecimal form, chained
 * appends and the origin suffix. The last two tests add context to an existing error and check
 * that its type and first origin survive.
 */
#include "error.h"

#include <gtest/gtest.h>

TEST(ErrorTest, NumberForm)
{
    struct {
        uint32_t n;
        const char *text;
    } cases[] = {{0, "0(0h)"}, {18, "18(12h)"}, {255, "255(ffh)"}, {4294967295u, "4294967295(ffffffffh)"}};
    for (auto &c : cases)
        EXPECT_EQ(error::number_form(c.n), c.text);
}

TEST(ErrorTest, AppendsBuildOneMessage)
{
    error e = error("void f()", "file", 12) << "Invalid size " << 46u << "/" << 30u << " in " << std::string("a.zip");
    EXPECT_EQ(e.description(), "Invalid size 46(2eh)/30(1eh) in a.zip");
    EXPECT_EQ(e.printed(), "Invalid size 46(2eh)/30(1eh) in a.zip [at void f():file:12]");
}

TEST(ErrorTest, PrintedFormSuffixRules)
{
    EXPECT_EQ((error("", "", 7) << "x").printed(), "x [at ::7]");
    EXPECT_EQ(error("f", "m", 3).printed(), " [at f:m:3]");
    EXPECT_EQ((error("", "", 0) << "plain").printed(), "plain");
}

TEST(ErrorTest, InvalidKeepsItsTypeAndPrintsNoOrigin)
{
    try {
        try {
            throw error_invalid() << "Invalid signature " << 1u;
        } catch (error &e) {
            e << " loading " << "a.zip";
            // A bare throw passes on the same object, text added through e included. Throwing e
            // would copy it as a plain error and end in the catch-all below.
            throw;
        }
    } catch (error_invalid &e) {
        EXPECT_EQ(e.printed(), "Invalid signature 1(1h) loading a.zip");
        return;
    } catch (...) {
    }
    FAIL() << "error_invalid was not kept through the rethrow";
}

TEST(ErrorTest, ContextKeepsTheInnermostOrigin)
{
    error e = error("void zip::save()", "zip", 40) << "Failed delete of a.zip";
    e << " scanning rom " << "r/a.zip";
    EXPECT_EQ(e.printed(), "Failed delete of a.zip scanning rom r/a.zip [at void zip::save():zip:40]");
}
