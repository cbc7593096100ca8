/*
 * Declares one accessor per group or run of groups of the data dictionary, so that the tables can
 * be defined apart from the code that walks them. Each call returns a non-owning view of constant
 * rows; callers iterate over it and neither free nor change anything. The digits in the names are
 * hexadecimal group numbers, as in the tags themselves.
 */
#pragma once

#include "dictionary/DictionaryRow.h"

#include <span>

// The rows of each builder of the data dictionary, in table order. Each group's rows stand
// together; the tables live for the whole process.

// Groups 0002 to 0020.
std::span<const DictionaryRow> group0002Rows();
// A span carries its own row count, so callers need no end marker or separate size.
std::span<const DictionaryRow> group0004Rows();
std::span<const DictionaryRow> group0008Rows();
std::span<const DictionaryRow> group0010Rows();
std::span<const DictionaryRow> group0012Rows();
std::span<const DictionaryRow> group0014Rows();
std::span<const DictionaryRow> group0018Rows();
std::span<const DictionaryRow> group0020Rows();

// Groups 0022 to 0068.
std::span<const DictionaryRow> group0022Rows();
std::span<const DictionaryRow> group0024Rows();
std::span<const DictionaryRow> group0028Rows();
std::span<const DictionaryRow> group0032Rows();
std::span<const DictionaryRow> group0038Rows();
// The A is a hexadecimal digit: this is group 0x003A, between 0x0038 and 0x0040.
std::span<const DictionaryRow> group003ARows();
std::span<const DictionaryRow> group0040Rows();
std::span<const DictionaryRow> group0042Rows();
std::span<const DictionaryRow> group0044Rows();
std::span<const DictionaryRow> group0046Rows();
std::span<const DictionaryRow> group0048Rows();
std::span<const DictionaryRow> group0050Rows();
std::span<const DictionaryRow> group0052Rows();
std::span<const DictionaryRow> group0054Rows();
std::span<const DictionaryRow> group0060Rows();
std::span<const DictionaryRow> group0062Rows();
std::span<const DictionaryRow> group0064Rows();
std::span<const DictionaryRow> group0066Rows();
std::span<const DictionaryRow> group0068Rows();

// Groups 0070 to FFFE.
std::span<const DictionaryRow> group0070Rows();
std::span<const DictionaryRow> group0072Rows();
std::span<const DictionaryRow> group0074Rows();
std::span<const DictionaryRow> group0076Rows();
std::span<const DictionaryRow> group0078Rows();
std::span<const DictionaryRow> group0080Rows();
std::span<const DictionaryRow> group0082Rows();
std::span<const DictionaryRow> group0088Rows();
std::span<const DictionaryRow> group0100Rows();
std::span<const DictionaryRow> group0400Rows();
std::span<const DictionaryRow> group2000Rows();
std::span<const DictionaryRow> group2010Rows();
std::span<const DictionaryRow> group2020Rows();
std::span<const DictionaryRow> group2030Rows();
std::span<const DictionaryRow> group2040Rows();
std::span<const DictionaryRow> group2050Rows();
std::span<const DictionaryRow> group2100Rows();
std::span<const DictionaryRow> group2110Rows();
std::span<const DictionaryRow> group2120Rows();
std::span<const DictionaryRow> group2130Rows();
std::span<const DictionaryRow> group2200Rows();
std::span<const DictionaryRow> group3002Rows();
std::span<const DictionaryRow> group3004Rows();
std::span<const DictionaryRow> group3006Rows();
std::span<const DictionaryRow> group3008Rows();
std::span<const DictionaryRow> group300ARows();
std::span<const DictionaryRow> group300CRows();
std::span<const DictionaryRow> group300ERows();
std::span<const DictionaryRow> group4000Rows();
std::span<const DictionaryRow> group4008Rows();
// One table for two groups, so the group has to be read from each row, not inferred from the
// accessor.
std::span<const DictionaryRow> groups4010And4FFERows();
// Also a table of several groups; the row's group field tells them apart.
std::span<const DictionaryRow> groups5200To5600Rows();
// Repeating-group rows hold group 0 and a pattern, so comparing the group field with a number such
// as 0x6002 finds none of them. A lookup has to test groupPattern.
std::span<const DictionaryRow> group60xxRows();
std::span<const DictionaryRow> groups7FE0ToFFFERows();
