// The component interface: the three IUnknown slots, then 52 methods (slots 3 to 54).
//
// Every method returns 0 on success, 0x80040200 + the engine's error code on an engine failure
// and 0x8000FFFF on any other failure (a null text or out pointer included). Out-parameters are
// written only on success. Texts are zero-terminated 8-bit strings; an out text points at the
// engine's own stored text and stays valid until the next call that changes the database.
// Out bools are one byte, 1 or 0.
//
// Each method says what it does, then its engine codes in the order they are checked (the result
// is 0x80040200 + the first that fails): "table" is 1 (unknown name) then 14 (deleted) by name, 14
// (outside the slots or deleted) by index. A failure changes nothing unless the line says what
// stays; a null pointer is checked before anything else and changes nothing.
#pragma once

#include "velmora/Types.h"

namespace velmora {

class IVelmoraDatabase : public IUnknown {
 public:
  // Renames the database and stores flag (no meaning to the engine); tables and records stay. No
  // engine codes.
  virtual HRESULT CreateDatabase(const char* name, int32_t flag) = 0;  // 3
  // Starts a new, empty table definition, discarding an unfinished one. No engine codes.
  virtual HRESULT CreateTemporaryTable() = 0;  // 4
  // Adds a field of type to the temporary table; field: its index. Codes: 3 (no temporary table);
  // nothing changes.
  virtual HRESULT AddField(const char* name, int32_t type, int32_t* field) = 0;  // 5
  // Adds a Relation field to records of the table named target (found when the table is created).
  // Codes: 3; nothing changes.
  virtual HRESULT AddRelationField(const char* name, const char* target,  // 6
                                   int32_t* field) = 0;
  // Creates a table from the temporary table (used up) in the next slot; table: its index. Codes:
  // 3, then 1 (a relation target names no table), 14 (a deleted one): nothing is created and the
  // temporary table stays, so the target can be created and the call made again.
  virtual HRESULT CreateTable(const char* name, int32_t* table) = 0;  // 7
  // Makes the table current, with a fresh temporary record. Codes: 14 (no live table there); the
  // current table stays.
  virtual HRESULT ChooseTableAt(int32_t table) = 0;  // 8
  // As ChooseTableAt, by name. Codes: 1 (unknown name), 14 (deleted table); the current table
  // stays.
  virtual HRESULT ChooseTable(const char* table) = 0;  // 9
  // Sets a String field of the current table's temporary record. Codes: 4, 14 (field index), 10,
  // 11; nothing changes.
  virtual HRESULT SetStringAt(int32_t field, const char* value) = 0;  // 10
  // Sets an Int field of the temporary record. Codes: 4, 14 (field index), 9, 11; nothing changes.
  virtual HRESULT SetIntAt(int32_t field, int32_t value) = 0;  // 11
  // Sets a Long field of the temporary record. Codes: 4, 14 (field index), 8, 11; nothing changes.
  virtual HRESULT SetLongAt(int32_t field, int32_t value) = 0;  // 12
  // SetStringAt by field name. Codes: 4, 1 (no such field), 10, 11; nothing changes.
  virtual HRESULT SetString(const char* field, const char* value) = 0;  // 13
  // SetLongAt by field name. Codes: 4, 1, 8, 11; nothing changes.
  virtual HRESULT SetLong(const char* field, int32_t value) = 0;  // 14
  // SetIntAt by field name. Codes: 4, 1, 9, 11; nothing changes.
  virtual HRESULT SetInt(const char* field, int32_t value) = 0;  // 15
  // Sets a Relation field of the temporary record to a record index of its target (checked by
  // AddRecord). Codes: 4, 14 (field index), 6, 11; nothing changes.
  virtual HRESULT SetRelationAt(int32_t field, int32_t value) = 0;  // 16
  // SetRelationAt by field name. Codes: 4, 1, 6, 11; nothing changes.
  virtual HRESULT SetRelation(const char* field, int32_t value) = 0;  // 17
  // Stores the temporary record (used up) at position, or appended for -1 or a position outside the
  // slots, and links it to the records it names; record: its slot. Codes: 4, 11, then per Relation
  // field in field order 1 (target unknown), 14 (target deleted), 12, 14 (the value names no record
  // of the target: outside its slots or a deleted one; a record of a table related to itself may
  // name its own slot); nothing is stored and the temporary record stays.
  virtual HRESULT AddRecord(int32_t* record, int32_t position) = 0;  // 18
  // Whether the slot holds a record (false outside the slots). Codes: 14 (table).
  virtual HRESULT RecordExistsAt(int32_t table, int32_t record, uint8_t* exists) = 0;  // 19
  // RecordExistsAt by table name. Codes: 1, 14 (table).
  virtual HRESULT RecordExists(const char* table, int32_t record, uint8_t* exists) = 0;  // 20
  // The number of record slots, empty ones included. Codes: 14 (table).
  virtual HRESULT GetRecordCountAt(int32_t table, int32_t* count) = 0;  // 21
  // GetRecordCountAt by table name. Codes: 1, 14 (table).
  virtual HRESULT GetRecordCount(const char* table, int32_t* count) = 0;  // 22
  // Deletes the record after every record of a child table that names it, recursively. Codes: 14
  // (table), 14 (no record there; nothing changes), 14 during the cascade (deletions before it
  // stay).
  virtual HRESULT DeleteRecordAt(int32_t table, int32_t record) = 0;  // 23
  // DeleteRecordAt by table name. Codes: 1, 14 (table), then as DeleteRecordAt.
  virtual HRESULT DeleteRecord(const char* table, int32_t record) = 0;  // 24
  // The type code of the named field. Codes: 14 (table), 1 (field).
  virtual HRESULT GetFieldTypeAt(int32_t table, const char* field, int32_t* type) = 0;  // 25
  // GetFieldTypeAt by table name. Codes: 1, 14 (table), 1 (field).
  virtual HRESULT GetFieldType(const char* table, const char* field, int32_t* type) = 0;  // 26
  // The target table's name of a Relation field. Codes: 14 (table), 14 (field index), 6, 7.
  virtual HRESULT GetRelationTargetAt(int32_t table, int32_t field,  // 27
                                      const char** target) = 0;
  // GetRelationTargetAt by table name. Codes: 1, 14 (table), 14, 6, 7.
  virtual HRESULT GetRelationTarget(const char* table, int32_t field,  // 28
                                    const char** target) = 0;
  // The index of the named field. Codes: 14 (table), 1 (field).
  virtual HRESULT GetFieldIndexAt(int32_t table, const char* field, int32_t* index) = 0;  // 29
  // GetFieldIndexAt by table name. Codes: 1, 14 (table), 1 (field).
  virtual HRESULT GetFieldIndex(const char* table, const char* field, int32_t* index) = 0;  // 30
  // The name of the field at an index. Codes: 14 (table), 2 (no field there).
  virtual HRESULT GetFieldNameAt(int32_t table, int32_t field, const char** name) = 0;  // 31
  // GetFieldNameAt by table name. Codes: 1, 14 (table), 2.
  virtual HRESULT GetFieldName(const char* table, int32_t field, const char** name) = 0;  // 32
  // The number of the table's fields. Codes: 14 (table).
  virtual HRESULT GetFieldCountAt(int32_t table, int32_t* count) = 0;  // 33
  // GetFieldCountAt by table name. Codes: 1, 14 (table).
  virtual HRESULT GetFieldCount(const char* table, int32_t* count) = 0;  // 34
  // A record's Int value. Codes: 14 (table), 14 (field index), 9, 14 (no record there).
  virtual HRESULT GetIntAt(int32_t table, int32_t record, int32_t field,  // 35
                           int32_t* value) = 0;
  // GetIntAt by names. Codes: 1, 14 (table), 1 (field), 9, 14 (record).
  virtual HRESULT GetInt(const char* table, int32_t record, const char* field,  // 36
                         int32_t* value) = 0;
  // A record's Long value. Codes: 14 (table), 14 (field index), 8, 14 (record).
  virtual HRESULT GetLongAt(int32_t table, int32_t record, int32_t field,  // 37
                            int32_t* value) = 0;
  // GetLongAt by names. Codes: 1, 14 (table), 1 (field), 8, 14 (record).
  virtual HRESULT GetLong(const char* table, int32_t record, const char* field,  // 38
                          int32_t* value) = 0;
  // A record's String value (the engine's own text). Codes: 14 (table), 14 (field index), 10, 14
  // (record).
  virtual HRESULT GetStringAt(int32_t table, int32_t record, int32_t field,  // 39
                              const char** value) = 0;
  // GetStringAt by names. Codes: 1, 14 (table), 1 (field), 10, 14 (record).
  virtual HRESULT GetString(const char* table, int32_t record, const char* field,  // 40
                            const char** value) = 0;
  // A record's Relation value, a record index of the target. Codes: 14 (table), 14 (field index),
  // 6, 14 (record).
  virtual HRESULT GetRelationAt(int32_t table, int32_t record, int32_t field,  // 41
                                int32_t* value) = 0;
  // GetRelationAt by names. Codes: 1, 14 (table), 1 (field), 6, 14 (record).
  virtual HRESULT GetRelation(const char* table, int32_t record, const char* field,  // 42
                              int32_t* value) = 0;
  // How many records of childTable name the record (0 for a deleted record's slot). Codes: 14
  // (table), 12 (no relation to it), 14 (record outside the slots).
  virtual HRESULT GetChildCountAt(int32_t table, int32_t record, int32_t childTable,  // 43
                                  int32_t* count) = 0;
  // GetChildCountAt by names. Codes: 1, 14 (table), 1 (child table), 12, 14 (record).
  virtual HRESULT GetChildCount(const char* table, int32_t record, const char* childTable,  // 44
                                int32_t* count) = 0;
  // The child record at position of the record's child list. Codes: 14 (table), 12, 14 (record), 14
  // (position < 0), 13 (position past the list).
  virtual HRESULT GetChildAt(int32_t table, int32_t record, int32_t childTable,  // 45
                             int32_t position, int32_t* child) = 0;
  // GetChildAt by names. Codes: 1, 14 (table), 1 (child table), 12, 14 (record), 14, 13.
  virtual HRESULT GetChild(const char* table, int32_t record, const char* childTable,  // 46
                           int32_t position, int32_t* child) = 0;
  // Replaces every table's records by the file's, all or nothing: the file is read whole into new
  // storage (relations may name records later in the file) and replaces the records only when all
  // of it applied. loaded: false for a document that is no database. Codes: 101 (a file that
  // cannot be opened, is locked or is no readable document), then 1, 14, 12 while adding records;
  // on false or any failure every table, record, temporary record and the current table stay.
  virtual HRESULT Load(const char* fileName, uint8_t* loaded) = 0;  // 47
  // Writes the database's records to the file, replacing it durably. Codes: 16, 2, 1, 14 (nothing
  // touched), then 102 (the old file stays whole); the database never changes.
  virtual HRESULT Save(const char* fileName, uint8_t* saved) = 0;  // 48
  // Removes every record of every table; tables, definitions and temporary records stay. No engine
  // codes.
  virtual HRESULT ClearAllRecords() = 0;  // 49
  // Whether the slot holds a live table (false outside the slots). No engine codes.
  virtual HRESULT TableExists(int32_t table, uint8_t* exists) = 0;  // 50
  // The index of the newest table of that name, deleted or not. Codes: 1.
  virtual HRESULT GetTableIndex(const char* table, int32_t* index) = 0;  // 51
  // The name of the table slot, also a deleted table's. Codes: 2 (no table was made there).
  virtual HRESULT GetTableName(int32_t table, const char** name) = 0;  // 52
  // Destroys the table and its records, leaving its slot empty (no table current if it was) and
  // taking its relations out of the tables it names. Codes: 14 (table), 17 (a Relation field of
  // another live table names it); nothing changes.
  virtual HRESULT DeleteTable(int32_t table) = 0;  // 53
  // The number of table slots, deleted tables included. No engine codes.
  virtual HRESULT GetTableCount(int32_t* count) = 0;  // 54
};

}  // namespace velmora
