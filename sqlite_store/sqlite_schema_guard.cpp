#include "sqlite_store/sqlite_schema_guard.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "framework/text/qz_string.h"
#include "framework/text/uni_unicode.h"
#include "sqlite_store/sql_results.h"
#include "sqlite_store/sqlite_adt.h"
#include "sqlite_store/sqlite_generic_data.h"
#include "sqlite_store/sqlite_schema_rules.h"

namespace {

using result_rows = std::vector<std::vector<std::string>>;

const std::string changes_rows = "which would change the rows telvar stores";

std::string upper(std::string text) {
  to_upper(text);
  return text;
}

bool same_name(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

// The names of the first column of rows, escaped for a message and joined by ", ".
std::string joined_names(const result_rows& rows) {
  std::string joined;
  for (const std::vector<std::string>& row : rows) {
    if (!joined.empty()) joined += ", ";
    joined += escape_invalid_utf8(row.at(0));
  }
  return joined;
}

bool is_word_byte(unsigned char c) { return c >= 0x80 || c == '_' || c == '$' || std::isalnum(c) != 0; }

}  // namespace

column_affinity affinity_of(const std::string& declared) {
  const std::string type = upper(declared);
  const auto holds = [&type](const char* part) { return type.find(part) != std::string::npos; };
  if (holds("INT")) return column_affinity::integer;
  if (holds("CHAR") || holds("CLOB") || holds("TEXT")) return column_affinity::text;
  if (holds("BLOB") || type.empty()) return column_affinity::blob;
  if (holds("REAL") || holds("FLOA") || holds("DOUB")) return column_affinity::real;
  return column_affinity::numeric;
}

std::vector<std::string> statement_words(std::string_view sql) {
  std::vector<std::string> words;
  size_t at = 0;
  // From an opening quote at `at` past its closing one (a doubled quote inside is kept);
  // brackets take no doubling. An unclosed quote runs to the end.
  const auto skip_quoted = [&sql, &at](char close, bool doubling) {
    for (++at; at < sql.size(); ++at) {
      if (sql[at] != close) continue;
      if (doubling && at + 1 < sql.size() && sql[at + 1] == close) {
        ++at;
        continue;
      }
      ++at;
      return;
    }
  };
  while (at < sql.size()) {
    const char c = sql[at];
    if (is_word_byte(static_cast<unsigned char>(c))) {
      const size_t start = at;
      while (at < sql.size() && is_word_byte(static_cast<unsigned char>(sql[at]))) ++at;
      words.push_back(upper(std::string(sql.substr(start, at - start))));
    } else if (c == '-' && sql.substr(at, 2) == "--") {
      at = sql.find('\n', at);
      if (at == std::string_view::npos) at = sql.size();
    } else if (c == '/' && sql.substr(at, 2) == "/*") {
      at = sql.find("*/", at + 2);
      at = at == std::string_view::npos ? sql.size() : at + 2;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      skip_quoted(c == '[' ? ']' : c, c != '[');
      words.emplace_back();
    } else {
      if (std::isspace(static_cast<unsigned char>(c)) == 0) words.emplace_back();
      ++at;
    }
  }
  return words;
}

namespace {

// How a column's declared type or name departs from expected; empty when it does not.
std::string column_fault(const table_schema::column& column, const stored_column& expected) {
  if (!same_name(column.name, expected.name)) {
    return "has the column " + escape_invalid_utf8(column.name) + " where telvar makes the column " + expected.name;
  }
  if (affinity_of(column.type) == affinity_of(expected.type)) return std::string();
  // The library gives some types in capitals, whatever their case in the statement.
  std::string type = column.type;
  const std::string declared = type.empty() ? std::string("without a type") : escape_invalid_utf8(to_lower(type));
  return "declares the column " + escape_invalid_utf8(column.name) + " " + declared + " where telvar makes it " +
         expected.type;
}

}  // namespace

std::string table_fault(const table_schema& table, const made_layout& made) {
  // Clauses the library keeps only in the statement's text.
  const std::vector<std::string> words = statement_words(table.sql);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "WITHOUT" && words[i + 1] == "ROWID") return "is WITHOUT ROWID";
    // A collation decides which names `ref` holds and which values are alike: the store's
    // look-ups compare names their own way, and the tables they find are those checked here.
    if (words[i] == "COLLATE" && words[i + 1] != "BINARY") {
      return words[i + 1].empty() ? std::string("has a COLLATE clause") : "has COLLATE " + words[i + 1];
    }
    if (words[i] == "ON" && words[i + 1] == "CONFLICT") {
      const std::string resolution = i + 2 < words.size() ? words[i + 2] : std::string();
      return resolution.empty() ? std::string("has an ON CONFLICT clause") : "has ON CONFLICT " + resolution;
    }
  }
  std::vector<const table_schema::column*> key;
  for (const table_schema::column& column : table.columns) {
    if (column.primary_key != 0) key.push_back(&column);
  }
  std::sort(key.begin(), key.end(), [](auto* a, auto* b) { return a->primary_key < b->primary_key; });
  const bool made_key = made.key != nullptr && key.size() == 1 && same_name(key[0]->name, made.key);
  if (!key.empty() && !made_key) {
    if (key.size() == 1 && upper(key[0]->type) == "INTEGER") {
      return "makes " + escape_invalid_utf8(key[0]->name) + " its row id (INTEGER PRIMARY KEY)";
    }
    std::string names;
    for (const table_schema::column* column : key) {
      if (!names.empty()) names += ", ";
      names += escape_invalid_utf8(column->name);
    }
    return "has a PRIMARY KEY (" + names + ")";
  }
  if (!table.unique.empty()) return "has a UNIQUE constraint (" + escape_invalid_utf8(table.unique[0]) + ")";
  for (const table_schema::column& column : table.columns) {
    if (column.generated) return "has the generated column " + escape_invalid_utf8(column.name);
  }
  const bool data_table = made.columns.empty();
  const size_t made_count = data_table ? std::max<size_t>(table.columns.size(), 1) : made.columns.size();
  for (size_t i = 0; i < std::max(made_count, table.columns.size()); ++i) {
    stored_column expected{"metaref", "integer"};
    if (!data_table && i < made_count) expected = made.columns[i];
    if (data_table && i > 0) expected = {table.columns[i].name.c_str(), "varchar"};
    if (i >= table.columns.size()) return std::string("lacks the column ") + expected.name;
    if (i >= made_count) {
      return "has the column " + escape_invalid_utf8(table.columns[i].name) + ", which telvar does not make";
    }
    const std::string fault = column_fault(table.columns[i], expected);
    if (!fault.empty()) return fault;
  }
  return std::string();
}

bool read_tables(sqlite3* db, const std::string& where, const std::string& order_by,
                 std::vector<table_schema>& tables) {
  tables.clear();
  const std::string checked = "select rowid as id, name, sql from sqlite_master where type = 'table' and "
                              "lower(sql) not like 'create virtual%' and (" + where + ")";
  result_rows names;
  result_rows columns;
  result_rows unique;
  if (!sql_select_rows(names, db, checked + " order by " + order_by + ";") ||
      !sql_select_rows(columns, db,
                       "with checked as (" + checked + ") select c.id, p.name, p.type, p.pk, p.hidden "
                       "from checked c, pragma_table_xinfo(c.name) p order by c.id, p.cid;") ||
      !sql_select_rows(unique, db,
                       "with checked as (" + checked + ") select c.id, i.name, group_concat(k.name, ', ') "
                       "from checked c, pragma_index_list(c.name) i, pragma_index_info(i.name) k "
                       "where i.origin = 'u' group by c.id, i.name order by c.id, i.seq;")) {
    return false;
  }
  std::map<std::string, size_t> by_id;
  for (const std::vector<std::string>& row : names) {
    by_id[row.at(0)] = tables.size();
    tables.push_back({row.at(1), row.at(2), {}, {}});
  }
  for (const std::vector<std::string>& row : columns) {
    const auto found = by_id.find(row.at(0));
    if (found == by_id.end()) continue;
    u32 key = 0;
    u32 hidden = 0;
    u32_from_text(key, row.at(3));
    u32_from_text(hidden, row.at(4));
    tables[found->second].columns.push_back({row.at(1), row.at(2), key, hidden != 0});
  }
  for (const std::vector<std::string>& row : unique) {
    const auto found = by_id.find(row.at(0));
    if (found != by_id.end()) tables[found->second].unique.push_back(row.at(2));
  }
  return true;
}

namespace {

// The fault of the first of tables that has one, as a refusal; empty when none has. data: the
// tables are data tables, else the fixed ones.
std::string first_table_fault(const std::vector<table_schema>& tables, bool data) {
  for (const table_schema& table : tables) {
    made_layout made;
    const std::string name = upper(table.name);
    if (!data && name == "REF") made = {ref_table_columns(), ref_table_columns()[0].name};
    if (!data && name == "METADATA") made.columns = metadata_table_columns();
    if (!data && name == "GENERIC_DATA") made.columns = generic_data_table_columns();
    const std::string fault = table_fault(table, made);
    if (!fault.empty()) return "its table " + escape_invalid_utf8(table.name) + " " + fault + ", " + changes_rows;
  }
  return std::string();
}

// The layout refusal of `ref`, `metadata` and `generic_data` (those of them that are there)
// and, when `ref` is, of the data tables it lists; empty when they are as the store makes them.
// False when the schema cannot be read.
bool layout_refusal(sqlite3* db, bool ref_there, std::string& refusal) {
  refusal.clear();
  const std::string fixed = "lower(name) in ('ref', 'metadata', 'generic_data')";
  std::vector<table_schema> tables;
  if (!read_tables(db, fixed, "case lower(name) when 'ref' then 0 when 'metadata' then 1 else 2 end", tables)) {
    return false;
  }
  refusal = first_table_fault(tables, false);
  if (!refusal.empty() || !ref_there) return true;
  if (!read_tables(db, "not " + fixed + " and " + listed_in_ref("name"), "name", tables)) {
    return false;
  }
  refusal = first_table_fault(tables, true);
  return true;
}

}  // namespace

bool foreign_schema(sqlite3* db, std::string& refusal) {
  refusal.clear();
  // A trigger runs at every row stored or record written and may drop, change or add rows
  // unseen, and a view or any other object that stands where the store keeps `metadata`, `ref`
  // or a data table `ref` lists takes the rows in its own way.
  result_rows triggers;
  result_rows others;
  // A database that keeps its text as UTF-16 turns each byte of a bound text that is not UTF-8
  // into U+FFFD as it stores it.
  result_rows encoding;
  // A virtual table is a table only in name: its module decides what it keeps.
  const std::string not_a_table = "(type <> 'table' or lower(sql) like 'create virtual%')";
  const std::string kind = "(case type when 'table' then 'virtual table' else type end)";
  if (!sql_select_rows(encoding, db, "pragma encoding;") || encoding.empty() ||
      !sql_select_rows(triggers, db, "select name from sqlite_master where type = 'trigger' order by name;") ||
      !sql_select_rows(others, db,
                       "select name, " + kind + " from sqlite_master where lower(name) in ('metadata', 'ref') and " +
                           not_a_table + " order by name;")) {
    return false;
  }
  // The tables the store keeps under fixed names that are there as plain tables.
  result_rows fixed_tables;
  if (!sql_select_rows(fixed_tables, db,
                       "select lower(name) from sqlite_master where lower(name) in ('metadata', 'ref', "
                       "'generic_data') and type = 'table' and lower(sql) not like 'create virtual%';")) {
    return false;
  }
  const bool ref_there = std::any_of(fixed_tables.begin(), fixed_tables.end(),
                                     [](const std::vector<std::string>& row) { return row.at(0) == "ref"; });
  // The tables are read in one snapshot of the schema: no other connection changes it half-way.
  sql_write_transaction snapshot;
  if (!fixed_tables.empty() && !snapshot.begin(db)) return false;
  // The data tables are the ones `ref` lists, read only when it is a plain table.
  result_rows data_tables;
  if (ref_there &&
      !sql_select_rows(data_tables, db,
                       "select name, " + kind + " from sqlite_master where " + not_a_table +
                           " and lower(name) not in ('metadata', 'ref') and " + listed_in_ref("name") +
                           " order by name;")) {
    return false;
  }
  others.insert(others.end(), data_tables.begin(), data_tables.end());
  const auto add = [&refusal](const std::string& reason) {
    if (!refusal.empty()) refusal += "; ";
    refusal += reason;
  };
  const std::string& text_encoding = encoding[0].at(0);
  if (text_encoding != "UTF-8") {
    add("it stores its text as " + escape_invalid_utf8(text_encoding) + ", " + changes_rows);
  }
  if (!triggers.empty()) add("it holds triggers (" + joined_names(triggers) + "), " + changes_rows);
  if (!others.empty()) {
    std::string named;
    for (const std::vector<std::string>& row : others) {
      if (!named.empty()) named += ", ";
      named += escape_invalid_utf8(row.at(0)) + ": " + row.at(1);
    }
    add("it holds something other than a table where telvar keeps a table (" + named + "), " + changes_rows);
  }
  // The tables themselves: a clause that drops, replaces or converts a row says nothing when it
  // does.
  std::string layout;
  if (!fixed_tables.empty() && !layout_refusal(db, ref_there, layout)) return false;
  if (!layout.empty()) add(layout);
  // Nothing was written: the snapshot ends without a commit.
  snapshot.rollback();
  return true;
}
