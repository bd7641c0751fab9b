// The native part of the velmora Python package: Database and Table over the component
// interface of the library the package was built with. Every call holds the interpreter lock, so
// one instance is never entered twice at once.
#include <pybind11/pybind11.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "velmora/Codes.h"
#include "velmora/IVelmoraDatabase2.h"
#include "velmora/Identifiers.h"

#include "platform/LibraryInstance.h"
#include "platform/MessageText.h"

namespace py = pybind11;

namespace velmora {

namespace {

// What the package's Python part hands over once at import: the library and its own classes.
struct Configuration {
  // The path handed to createInstanceFromLibrary each time an Instance is made; every Database and
  // open_database call loads its component from this one library.
  std::string library;
  // Exception classes that raise calls with (message, code, result), so each must accept those
  // three positional arguments; errorClass and the explicit raises choose among them.
  py::object error, nameNotFound, indexOutOfRange, wrongType, fileError;
  // Markers for field types: createTable compares a declared type with these by equality, fields
  // reports them back, and relationType is also called with a target name to build a Relation
  // marker.
  py::object intType, stringType, longType, relationType;
  // read creates objects of this type through dict's own tp_new, which is why _configure refuses
  // anything that is not a dict subclass.
  py::object recordType;  // a read-only dict subclass
};
// Allocated by the first _configure call and overwritten in place by later ones, so the pointer
// stays the same for every object that has already used it.
Configuration* configuration = nullptr;  // kept to the end: objects may outlive the module

// Every path that creates an instance or raises a velmora error goes through here, so using the
// module before _configure raises RuntimeError instead of reading through a null pointer.
Configuration& configured() {
  if (configuration == nullptr) throw std::runtime_error("velmora is not configured");
  return *configuration;
}

// backslashreplace turns bytes that are not UTF-8 into visible escapes, so messages, table names
// and field names always decode. String values use surrogateescape instead so that they
// round-trip.
py::str decodeText(const char* text) {
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strlen(text)), "backslashreplace");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

// PyErr_SetObject plus error_already_set makes pybind11 pass the prepared exception object up
// unchanged. Code 0 and result 0 are the defaults for errors that carry no engine number or
// HRESULT.
[[noreturn]] void raise(py::handle type, const std::string& text, int code = 0,
                        HRESULT result = 0) {
  py::object error = type(decodeText(text.c_str()), code, result);
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

// The class of velmora.Error raised for an engine error number.
py::handle errorClass(int number) {
  // Any number not listed, including the 0 used when a result maps to no engine number, falls back
  // to the base error class.
  Configuration& c = configured();
  switch (number) {
    case ErrorNumber::NameNotFound:
      return c.nameNotFound;
    case ErrorNumber::ChildIndexOutOfRange:
    case ErrorNumber::IndexOutOfRange:
      return c.indexOutOfRange;
    case ErrorNumber::NotRelationField:
    case ErrorNumber::NotLongField:
    case ErrorNumber::NotIntField:
    case ErrorNumber::NotStringField:
      return c.wrongType;
    case ErrorNumber::CannotOpenForReading:
    case ErrorNumber::CannotOpenForWriting:
      return c.fileError;
    default:
      return c.error;
  }
}

// Formats the result's bit pattern as eight uppercase hex digits, e.g. -1 becomes "0xFFFFFFFF";
// the eleven characters with the terminator fit in the buffer.
std::string hex(HRESULT result) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// Made on first use and never freed, so no Python object is left to destroy during static
// destruction; read passes it as the empty argument tuple to dict's tp_new.
const py::tuple& emptyTuple() {
  static const py::tuple* empty = new py::tuple();
  return *empty;
}

// Lets the unique_ptr give up its component reference through Release rather than delete.
struct Releaser {
  void operator()(IVelmoraDatabase2* object) const { object->Release(); }
};

// One component instance, shared by its Database and the Tables taken from it.
class Instance {
 public:
  // The text mode is fixed here for the life of the instance. A negative creation result raises
  // the base error carrying that HRESULT and the loader's reason.
  Instance(const std::string& name, bool textMode) : text(textMode) {
    void* created = nullptr;
    std::string why;
    const HRESULT result = createInstanceFromLibrary(configured().library, CLSID_VelmoraDatabase,
                                                     IID_IVelmoraDatabase2, &created, &why);
    if (result < 0) {
      raise(configured().error, "cannot create a velmora instance: " + why, 0, result);
    }
    // The pointer is stored before CreateDatabase is checked, so check can read the instance's own
    // error text, and a raise from it releases the reference when the member is destroyed.
    object.reset(static_cast<IVelmoraDatabase2*>(created));
    check(object->CreateDatabase(name.c_str(), 1));
  }

  // Every engine call goes through here, so once close has run, the Database and every Table that
  // shares this instance raise ValueError.
  IVelmoraDatabase2& db() {
    if (object == nullptr) throw py::value_error("the database is closed");
    return *object;
  }
  // True once close has run. Database::repr checks it first because name() would raise on a closed
  // instance.
  bool closed() const { return object == nullptr; }
  // Drops this process's reference. The Tables that share the Instance keep the Instance object
  // alive, but not the component.
  void close() { object.reset(); }

  // Raises the velmora.Error subclass for a failed result, with the instance's own sentence.
  void check(HRESULT result) {
    // Non-negative HRESULTs are success, including the positive ones.
    if (result >= 0) return;
    const char* detail = nullptr;
    std::string sentence;
    // The instance's last error sentence is preferred. When the instance is already closed or
    // gives no text, a message is built below from the result itself.
    if (object != nullptr && object->GetLastErrorText(&detail) >= 0 && detail != nullptr) {
      sentence = detail;
    }
    // A result that engineErrorNumber maps to 0 is reported through messageText, and failing that
    // as the raw hex value.
    const int number = engineErrorNumber(result);
    if (sentence.empty()) {
      // For example, a result with no engine number and no known message text produces "the
      // library call failed with 0x80004005"-style text from hex.
      sentence = number != 0 ? "the library reported error " + std::to_string(number)
                             : messageText(result);
      if (sentence.empty()) sentence = "the library call failed with " + hex(result);
    }
    raise(errorClass(number), sentence, number, result);
  }

  // True: String fields take and give str as UTF-8. False: they take bytes or bytearray and give
  // bytes.
  const bool text;

 private:
  std::unique_ptr<IVelmoraDatabase2, Releaser> object;
};

// A field as described by the instance, kept in TableInfo and shared by every Table of that
// definition.
struct Field {
  std::string name;
  // The decoded and interned name used as the key in Records and in byName.
  py::str key;
  int32_t type = 0;
  std::string target;        // Relation fields: the target table's name
  // Written by checkRelations on the shared TableInfo, so the GetTableIndex lookup happens once
  // for every Table that uses this definition.
  int32_t targetIndex = -1;  // resolved on first use
};

// A table's definition as read once from the instance; definitions never change afterwards.
struct TableInfo {
  // Built once per table index by Database::definition and cached there until open or close clears
  // the cache.
  int32_t index = 0;
  std::string name;
  std::vector<Field> fields;
  // Maps each field's key str to its position as a Python int, which convert and findFrom read
  // back with PyLong_AsSize_t and PyLong_AsLong.
  py::dict byName;  // field name -> field index
};

// One value ready to be set: a number, or a text that stays valid while its row's objects do.
struct Cell {
  // false means the row left the field out, so add sets nothing and the engine's default stays.
  bool set = false;
  int32_t number = 0;
  // Borrowed from a str or bytes owned by the row or by keep. The caller must keep both alive
  // until add has run.
  const char* text = nullptr;
};

// A value of the wrong Python type for a field is the engine's wrong-type failure for it.
[[noreturn]] void wrongType(const Field& field, py::handle value, const char* wanted) {
  // The Python error carries the same engine number the library would use for a wrong-typed call;
  // types not listed, Int among them, use NotIntField.
  const int number = field.type == kStringField     ? ErrorNumber::NotStringField
                     : field.type == kLongField     ? ErrorNumber::NotLongField
                     : field.type == kRelationField ? ErrorNumber::NotRelationField
                                                    : ErrorNumber::NotIntField;
  raise(configured().wrongType,
        "field \"" + field.name + "\" takes " + wanted + ", not " +
            std::string(Py_TYPE(value.ptr())->tp_name),
        number);
}

// bool passes PyLong_Check because it subclasses int, so True is stored as 1.
int32_t toInt32(py::handle value, const Field& field) {
  if (!PyLong_Check(value.ptr())) wrongType(field, value, "an int");
  int overflow = 0;
  // overflow is set for values outside long long; those are refused below together with values
  // outside 32 bits.
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  // -1 with an error pending is a failed conversion, which is different from a genuine -1.
  if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
  // e.g. 2**31 = 2147483648 > INT32_MAX raises OverflowError with no engine number; -2**31 is
  // still accepted.
  if (overflow != 0 || number < INT32_MIN || number > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError,
                    ("field \"" + field.name + "\" holds 32-bit integers only").c_str());
    throw py::error_already_set();
  }
  return static_cast<int32_t>(number);
}

// The 8-bit text of a value: UTF-8 of a str (undecodable bytes read earlier go back as they
// came), the bytes of a bytes object. keep receives any object made on the way.
const char* toText(py::handle value, const Field& field, bool textMode,
                   std::vector<py::object>& keep) {
  // Any object made during the conversion, such as an encoded bytes or a copy of a bytearray, goes
  // into keep so the returned pointer outlives this call.
  const char* text = nullptr;
  Py_ssize_t size = 0;
  PyObject* object = value.ptr();
  if (textMode && PyUnicode_Check(object)) {
    // The UTF-8 buffer is cached inside the str and lives as long as the str. This fails for text
    // holding lone surrogates, such as values read earlier with surrogateescape.
    text = PyUnicode_AsUTF8AndSize(object, &size);
    if (text == nullptr) {
      PyErr_Clear();
      // surrogateescape writes those surrogates back as the original bytes, so a value read
      // through value() can be written back unchanged.
      PyObject* encoded = PyUnicode_AsEncodedString(object, "utf-8", "surrogateescape");
      if (encoded == nullptr) throw py::error_already_set();
      keep.push_back(py::reinterpret_steal<py::object>(encoded));
      text = PyBytes_AS_STRING(encoded);
      size = PyBytes_GET_SIZE(encoded);
    }
  } else if (!textMode && PyBytes_Check(object)) {
    // A bytes object is immutable, so its buffer is used directly for as long as the row holds it.
    text = PyBytes_AS_STRING(object);
    size = PyBytes_GET_SIZE(object);
  } else if (!textMode && PyByteArray_Check(object)) {
    keep.push_back(py::reinterpret_steal<py::object>(
        PyBytes_FromStringAndSize(PyByteArray_AS_STRING(object), PyByteArray_GET_SIZE(object))));
    text = PyBytes_AS_STRING(keep.back().ptr());
    size = PyBytes_GET_SIZE(keep.back().ptr());
  } else {
    wrongType(field, value, textMode ? "a str" : "bytes");
  }
  // strlen stops at the first zero byte, so a shorter length means the engine would see a
  // truncated text. For example, b"a\0b" has strlen 1 and size 3, which raises ValueError.
  if (strlen(text) != static_cast<size_t>(size)) {
    throw py::value_error("field \"" + field.name + "\" cannot hold a zero byte");
  }
  return text;
}

// A handle on one table: the shared Instance and the shared definition. Any number of Table
// objects may point at the same pair.
class Table {
 public:
  Table(std::shared_ptr<Instance> owner, std::shared_ptr<TableInfo> definition)
      : instance(std::move(owner)), info(std::move(definition)) {}

  const std::string& name() const { return info->name; }
  int32_t index() const { return info->index; }

  // Built again on each access. Relation types are made by calling relationType with the stored
  // target name.
  py::list fields() const {
    Configuration& c = configured();
    py::list out;
    for (const Field& field : info->fields) {
      py::object type;
      switch (field.type) {
        case kIntField:
          type = c.intType;
          break;
        case kStringField:
          type = c.stringType;
          break;
        case kLongField:
          type = c.longType;
          break;
        case kRelationField:
          // Calls the configured Relation class with the target table's name, so each access
          // yields a new marker object.
          type = c.relationType(field.target);
          break;
        // Type codes the package does not know are reported as their plain integer.
        default:
          type = py::int_(field.type);
      }
      out.append(py::make_tuple(field.key, type));
    }
    return out;
  }

  // Counts slots, deleted records included; record indices are slot numbers, so they stay fixed
  // when other records are deleted.
  int32_t slotCount() {
    int32_t count = 0;
    instance->check(instance->db().GetRecordCountAt(info->index, &count));
    return count;
  }

  // A deleted slot reports false here; liveRecord, length and batch all skip such slots.
  bool exists(int32_t record) {
    uint8_t exists = 0;
    instance->check(instance->db().RecordExistsAt(info->index, record, &exists));
    return exists != 0;
  }

  // Makes one RecordExistsAt call per slot, so the cost grows with slots, not records. For
  // example, 5 slots with 2 deleted give 3.
  int32_t length() {
    const int32_t slots = slotCount();
    int32_t live = 0;
    for (int32_t record = 0; record < slots; ++record) live += exists(record) ? 1 : 0;
    return live;
  }

  // Keys that are not ints, and ints outside 0..INT32_MAX, are simply not members, and no engine
  // call is made for them. bool passes, so True tests record 1.
  bool contains(py::handle key) {
    if (!PyLong_Check(key.ptr())) return false;
    int overflow = 0;
    const long long record = PyLong_AsLongLongAndOverflow(key.ptr(), &overflow);
    return overflow == 0 && record >= 0 && record <= INT32_MAX &&
           exists(static_cast<int32_t>(record));
  }

  // The record index of a key that must name a live record; IndexOutOfRange otherwise.
  int32_t liveRecord(py::handle key) {
    // Unlike contains, bool is refused here, so t[True] raises TypeError instead of reading record
    // 1.
    if (!PyLong_Check(key.ptr()) || PyBool_Check(key.ptr())) {
      throw py::type_error("record indices are int, not " +
                           std::string(Py_TYPE(key.ptr())->tp_name));
    }
    // contains checks both the range and liveness, so an out-of-range int and a deleted slot raise
    // the same IndexOutOfRange.
    if (!contains(key)) {
      raise(configured().indexOutOfRange,
            "no record " + py::repr(key).cast<std::string>() + " in table \"" + info->name + "\"",
            ErrorNumber::IndexOutOfRange);
    }
    // contains has already shown the value lies in 0..INT32_MAX.
    return static_cast<int32_t>(PyLong_AsLongLong(key.ptr()));
  }

  // Int, Long and Relation values all come back through a 32-bit int. Fields of an unknown type
  // read as None.
  py::object value(int32_t record, const Field& field, int32_t fieldIndex) {
    IVelmoraDatabase2& db = instance->db();
    int32_t number = 0;
    switch (field.type) {
      case kIntField:
        instance->check(db.GetIntAt(info->index, record, fieldIndex, &number));
        return py::reinterpret_steal<py::object>(PyLong_FromLong(number));
      case kLongField:
        instance->check(db.GetLongAt(info->index, record, fieldIndex, &number));
        return py::reinterpret_steal<py::object>(PyLong_FromLong(number));
      case kRelationField:
        instance->check(db.GetRelationAt(info->index, record, fieldIndex, &number));
        return py::reinterpret_steal<py::object>(PyLong_FromLong(number));
      case kStringField: {
        const char* text = nullptr;
        instance->check(db.GetStringAt(info->index, record, fieldIndex, &text));
        const Py_ssize_t size = static_cast<Py_ssize_t>(strlen(text));
        // In text mode, surrogateescape turns bytes that are not UTF-8 into lone surrogates, which
        // toText encodes back to the same bytes on write.
        PyObject* out = instance->text ? PyUnicode_DecodeUTF8(text, size, "surrogateescape")
                                       : PyBytes_FromStringAndSize(text, size);
        if (out == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(out);
      }
      // Such fields still appear in a Record, with the value None.
      default:
        return py::none();
    }
  }

  // A Record (a read-only dict) of field names to values: a copy, later changes do not show.
  // Filled through the dict's own C functions, which the Record's refusals do not cover.
  py::object read(int32_t record) {
    // dict's own tp_new makes an object of the Record type without running the Record class's
    // __new__ or __init__.
    PyTypeObject* type = reinterpret_cast<PyTypeObject*>(configured().recordType.ptr());
    // Fails only when allocation fails, which the following check turns into the pending Python
    // error.
    const py::object values =
        py::reinterpret_steal<py::object>(PyDict_Type.tp_new(type, emptyTuple().ptr(), nullptr));
    if (!values) throw py::error_already_set();
    for (size_t f = 0; f < info->fields.size(); ++f) {
      const Field& field = info->fields[f];
      if (PyDict_SetItem(values.ptr(), field.key.ptr(),
                         value(record, field, static_cast<int32_t>(f)).ptr()) != 0) {
        throw py::error_already_set();
      }
    }
    // Texts and numbers hold no references, so the record can be in no cycle: the collector
    // need not walk it (the dict tracks itself again should anything else be put in).
    PyObject_GC_UnTrack(values.ptr());
    return values;
  }

  py::object get(py::handle key) { return read(liveRecord(key)); }

  // The cells of one row: a mapping of field names (missing fields keep their defaults) or a
  // sequence of every field's value in order.
  void convert(py::handle row, std::vector<Cell>& cells, std::vector<py::object>& keep) {
    // Resets every cell, so extend can reuse one vector for each row. Fields left out stay unset.
    cells.assign(info->fields.size(), Cell{});
    PyObject* object = row.ptr();
    // Every value is type-checked as it is stored. Fields whose type cannot be set make the whole
    // row fail.
    const auto store = [&](size_t f, py::handle value) {
      const Field& field = info->fields[f];
      Cell& cell = cells[f];
      cell.set = true;
      if (field.type == kStringField) {
        cell.text = toText(value, field, instance->text, keep);
      } else if (field.type == kIntField || field.type == kLongField ||
                 field.type == kRelationField) {
        cell.number = toInt32(value, field);
      } else {
        throw py::type_error("field \"" + field.name + "\" has a type that cannot be set");
      }
    };
    // Only lists and tuples (subclasses included) are read by position, because
    // PySequence_Fast_ITEMS needs one of the two.
    if (PyTuple_Check(object) || PyList_Check(object)) {
      const Py_ssize_t size = PySequence_Fast_GET_SIZE(object);
      // A positional row must give every field. For example, a table of 3 fields given 2 values
      // raises TypeError.
      if (static_cast<size_t>(size) != info->fields.size()) {
        throw py::type_error("a row of table \"" + info->name + "\" has " +
                             std::to_string(info->fields.size()) + " values, not " +
                             std::to_string(size));
      }
      // Items are borrowed from the row; the texts taken from them stay valid for as long as the
      // caller keeps the row.
      PyObject** items = PySequence_Fast_ITEMS(object);
      for (Py_ssize_t f = 0; f < size; ++f) store(static_cast<size_t>(f), items[f]);
      return;
    }
    // str and bytes pass PyMapping_Check because they support indexing, so they are refused by
    // name here.
    if (!PyMapping_Check(object) || PyUnicode_Check(object) || PyBytes_Check(object)) {
      throw py::type_error("a row is a mapping of field names or a tuple of values, not " +
                           std::string(Py_TYPE(object)->tp_name));
    }
    // The lookup is by the key object. A key that is not a str is not found and raises
    // NameNotFound, while an unhashable key raises its own error.
    const auto storeNamed = [&](py::handle key, py::handle value) {
      // byName is a plain dict, so keys match by str equality with the decoded field names.
      PyObject* found = PyDict_GetItemWithError(info->byName.ptr(), key.ptr());
      if (found == nullptr) {
        if (PyErr_Occurred()) throw py::error_already_set();
        raise(configured().nameNotFound,
              "unknown field " + py::repr(key).cast<std::string>() + " in table \"" + info->name +
                  "\"",
              ErrorNumber::NameNotFound);
      }
      // The position stored in byName is the field's index in info->fields and in cells.
      store(PyLong_AsSize_t(found), value);
    };
    // A dict or dict subclass is walked directly, so an overridden items() is not called.
    if (PyDict_Check(object)) {
      Py_ssize_t position = 0;
      PyObject *key = nullptr, *value = nullptr;
      while (PyDict_Next(object, &position, &key, &value)) storeNamed(key, value);
      return;
    }
    // Other mappings are read through items(), taking each item as a (name, value) pair.
    const py::object items = py::reinterpret_steal<py::object>(PyMapping_Items(object));
    if (!items) throw py::error_already_set();
    for (py::handle item : items) {
      const py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
      storeNamed(pair[0], pair[1]);
    }
  }

  // A Relation value must name a live record of its target: a record linked to an empty slot
  // would be saved pointing at whichever record comes before the gap.
  void checkRelations(const std::vector<Cell>& cells) {
    // Each Relation field is checked, even when the row left it out; such a cell holds 0, so
    // record 0 of the target must then be live.
    for (size_t f = 0; f < info->fields.size(); ++f) {
      Field& field = info->fields[f];
      if (field.type != kRelationField) continue;
      // Resolved on first use and kept in the shared definition for all later rows.
      if (field.targetIndex < 0) {
        instance->check(instance->db().GetTableIndex(field.target.c_str(), &field.targetIndex));
      }
      uint8_t exists = 0;
      // The target's index is taken by value from the cell, so a negative or too-large number
      // reaches the engine's own check.
      instance->check(instance->db().RecordExistsAt(field.targetIndex, cells[f].number, &exists));
      if (exists == 0) {
        raise(configured().indexOutOfRange,
              "field \"" + field.name + "\" of table \"" + info->name + "\": no record " +
                  std::to_string(cells[f].number) + " in table \"" + field.target + "\"",
              ErrorNumber::IndexOutOfRange);
      }
    }
  }

  // Relations are checked before any value is set, so a refused row stages nothing in the engine.
  int32_t add(const std::vector<Cell>& cells, int32_t position) {
    // Raises before ChooseTableAt, so no value has been staged when a relation check fails.
    checkRelations(cells);
    IVelmoraDatabase2& db = instance->db();
    // Selects the table that the Set*At calls and AddRecord below work on. The values are staged
    // by field index and only committed by AddRecord.
    instance->check(db.ChooseTableAt(info->index));
    for (size_t f = 0; f < cells.size(); ++f) {
      const Cell& cell = cells[f];
      if (!cell.set) continue;
      const int32_t field = static_cast<int32_t>(f);
      switch (info->fields[f].type) {
        case kIntField:
          instance->check(db.SetIntAt(field, cell.number));
          break;
        case kLongField:
          instance->check(db.SetLongAt(field, cell.number));
          break;
        case kRelationField:
          instance->check(db.SetRelationAt(field, cell.number));
          break;
        default:
          instance->check(db.SetStringAt(field, cell.text));
      }
    }
    // Filled by AddRecord with the index of the record it wrote.
    int32_t record = 0;
    // position is -1 when called from append and extend, and the live record being replaced when
    // called from replace.
    instance->check(db.AddRecord(&record, position));
    return record;
  }

  // append(row) or append(**fields).
  int32_t append(py::args args, py::kwargs kwargs) {
    // One positional row or keyword fields, not both. append() with neither converts an empty dict
    // and adds a record of defaults.
    if (args.size() + (kwargs.size() != 0 ? 1 : 0) > 1) {
      throw py::type_error("append takes one row or field=value pairs");
    }
    std::vector<Cell> cells;
    std::vector<py::object> keep;
    // kwargs is a dict, so keyword rows take the named path in convert.
    convert(args.size() == 1 ? py::handle(args[0]) : py::handle(kwargs), cells, keep);
    return add(cells, -1);
  }

  // Every row is converted before the first is added, so a row of wrong types adds none.
  py::object extend(py::iterable rows) {
    // Rows the iterable makes on the fly would otherwise be freed while their texts are still
    // borrowed by cells.
    std::vector<py::object> held;  // the rows, keeping their texts alive
    std::vector<py::object> keep;
    std::vector<Cell> all;
    const size_t width = info->fields.size();
    std::vector<Cell> cells;
    for (py::handle row : rows) {
      // A new reference is taken to each row before it is converted, so cell texts borrowed from
      // it outlive the loop.
      held.push_back(py::reinterpret_borrow<py::object>(row));
      convert(row, cells, keep);
      // all holds width cells per row, one row after another; row r spans all[r*width,
      // (r+1)*width).
      all.insert(all.end(), cells.begin(), cells.end());
    }
    // Indices are read before the first add. For example, 7 slots and 3 rows give range(7, 10),
    // assuming each record lands in the next slot.
    const int32_t first = slotCount();
    for (size_t r = 0; r < held.size(); ++r) {
      cells.assign(all.begin() + static_cast<std::ptrdiff_t>(r * width),
                   all.begin() + static_cast<std::ptrdiff_t>((r + 1) * width));
      add(cells, -1);
    }
    // Builds a builtins range object so that the caller gets the indices without a list being
    // made.
    return py::module_::import("builtins").attr("range")(first, first + held.size());
  }

  // liveRecord runs first, so a dead or wrong index raises before the row is converted.
  void replace(py::handle key, py::handle row) {
    const int32_t record = liveRecord(key);
    std::vector<Cell> cells;
    std::vector<py::object> keep;
    convert(row, cells, keep);
    add(cells, record);
  }

  // liveRecord validates the key before DeleteRecordAt is called.
  void remove(py::handle key) {
    instance->check(instance->db().DeleteRecordAt(info->index, liveRecord(key)));
  }

  // The first live record at index >= start whose fields hold every value given, or -1.
  int32_t findFrom(int32_t start, const py::kwargs& criteria) {
    // Each criterion is converted like a row value: cells feed the engine's search and wanted
    // keeps the Python value for comparison.
    if (criteria.size() == 0) throw py::type_error("find needs at least one field=value");
    // Pairs each criterion's field position with the original Python value, in keyword order.
    std::vector<std::pair<int32_t, py::object>> wanted;
    std::vector<Cell> cells(info->fields.size());
    std::vector<py::object> keep;
    for (auto item : criteria) {
      PyObject* found = PyDict_GetItemWithError(info->byName.ptr(), item.first.ptr());
      if (found == nullptr) {
        if (PyErr_Occurred()) throw py::error_already_set();
        raise(configured().nameNotFound,
              "unknown field " + py::repr(item.first).cast<std::string>() + " in table \"" +
                  info->name + "\"",
              ErrorNumber::NameNotFound);
      }
      // The position comes from byName, which this table's definition built.
      const int32_t f = static_cast<int32_t>(PyLong_AsLong(found));
      const Field& field = info->fields[static_cast<size_t>(f)];
      if (field.type == kStringField) {
        cells[static_cast<size_t>(f)].text = toText(item.second, field, instance->text, keep);
      } else {
        cells[static_cast<size_t>(f)].number = toInt32(item.second, field);
      }
      wanted.emplace_back(f, py::reinterpret_borrow<py::object>(item.second));
    }
    // The first keyword is the lead: the engine searches on that field alone, and the other
    // criteria are checked by reading values back.
    const int32_t lead = wanted.front().first;
    const Field& leadField = info->fields[static_cast<size_t>(lead)];
    IVelmoraDatabase2& db = instance->db();
    int32_t record = start;
    // Each hit that fails a later criterion resumes the search one past it. For example, with
    // name="a" and size=3, a hit at 4 with size 2 resumes at 5.
    for (;;) {
      int32_t found = -1;
      if (leadField.type == kStringField) {
        instance->check(db.FindString(info->name.c_str(), leadField.name.c_str(),
                                      cells[static_cast<size_t>(lead)].text, record, &found));
      } else {
        instance->check(db.FindInt(info->name.c_str(), leadField.name.c_str(),
                                   cells[static_cast<size_t>(lead)].number, record, &found));
      }
      // A negative index from the engine means no further match.
      if (found < 0) return -1;
      bool all = true;
      // Compared with Python equality against the values value() returns, so str criteria match
      // only in text mode and bytes criteria only otherwise.
      for (size_t w = 1; w < wanted.size() && all; ++w) {
        const int32_t f = wanted[w].first;
        const py::object held = value(found, info->fields[static_cast<size_t>(f)], f);
        all = held.equal(wanted[w].second);
      }
      if (all) return found;
      record = found + 1;
    }
  }

  // The optional positional start is checked by startOf; no match gives None instead of -1.
  py::object find(py::args args, py::kwargs criteria) {
    const int32_t found = findFrom(startOf(args), criteria);
    return found < 0 ? py::none() : py::object(py::int_(found));
  }

  py::list findAll(py::args args, py::kwargs criteria) {
    py::list out;
    // Each later search starts one past the previous hit, so indices come out ascending and each
    // appears once.
    for (int32_t record = startOf(args);;) {
      const int32_t found = findFrom(record, criteria);
      if (found < 0) return out;
      out.append(found);
      record = found + 1;
    }
  }

  // The record must be live. The child table may be given as a Table, whose own index is used, or
  // by name.
  py::list children(py::handle key, py::handle childTable) {
    const int32_t record = liveRecord(key);
    int32_t child = 0;
    // Only the other Table's index is read; its instance is not compared with this one.
    if (py::isinstance<Table>(childTable)) {
      child = childTable.cast<Table&>().index();
    } else if (PyUnicode_Check(childTable.ptr())) {
      instance->check(instance->db().GetTableIndex(childTable.cast<std::string>().c_str(), &child));
    } else {
      throw py::type_error("the child table is a Table or a table name");
    }
    // Count first, then each child by position, in the order the engine keeps them.
    int32_t count = 0;
    instance->check(instance->db().GetChildCountAt(info->index, record, child, &count));
    py::list out;
    for (int32_t position = 0; position < count; ++position) {
      int32_t index = 0;
      instance->check(instance->db().GetChildAt(info->index, record, child, position, &index));
      out.append(index);
    }
    return out;
  }

  // The live records from slot start on, at most count of them, as records, (index, record)
  // pairs or indices (kind 0, 1, 2); with the slot after the last one looked at. Walking a table
  // a batch at a time saves a call into the module per record.
  py::tuple batch(int32_t start, int32_t count, int kind) {
    // The slot count is read once, so records added while a batch runs are seen only by later
    // batches.
    const int32_t slots = slotCount();
    py::list out;
    int32_t taken = 0;
    // A negative start is treated as 0.
    int32_t record = start < 0 ? 0 : start;
    for (; record < slots && taken < count; ++record) {
      if (!exists(record)) continue;
      py::object item = kind == 2   ? py::object(py::int_(record))
                        : kind == 1 ? py::object(py::make_tuple(record, read(record)))
                                    : read(record);
      if (PyList_Append(out.ptr(), item.ptr()) != 0) throw py::error_already_set();
      ++taken;
    }
    // record is one past the last slot examined. For example, start 0 and count 2 with slots 0 and
    // 2 live and 1 deleted return the two records and 3.
    return py::make_tuple(out, record);
  }

  std::string repr() {
    return "<velmora.Table '" + info->name + "' of " + std::to_string(info->fields.size()) +
           " fields>";
  }

  // Two Table objects from separate lookups are equal when they share the same Instance object and
  // table index.
  bool same(const Table& other) const {
    return instance == other.instance && info->index == other.info->index;
  }

  std::shared_ptr<Instance> instance;

 private:
  // At most one positional start; keyword criteria are passed separately.
  static int32_t startOf(const py::args& args) {
    if (args.size() > 1) throw py::type_error("find takes at most one start index");
    if (args.size() == 0) return 0;
    if (!PyLong_Check(args[0].ptr())) throw py::type_error("the start index is an int");
    // Negatives and values above INT32_MAX both raise IndexOutOfRange below.
    const long long start = PyLong_AsLongLong(args[0].ptr());
    if (start < 0 || start > INT32_MAX) {
      raise(configured().indexOutOfRange, "the start index must be 0 or more",
            ErrorNumber::IndexOutOfRange);
    }
    return static_cast<int32_t>(start);
  }

  std::shared_ptr<TableInfo> info;
};

// os.fsencode accepts str, bytes and path-like objects and gives the file system's bytes.
std::string pathText(py::handle path) {
  // The result is converted to std::string, so bytes from fsencode pass through unchanged.
  const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
  std::string text = encoded;
  // The path reaches the engine as a C string, where a zero byte would cut it short.
  if (text.find('\0') != std::string::npos) throw py::value_error("a path cannot hold a zero byte");
  return text;
}

class Database {
 public:
  // Every Database creates an instance of its own; Tables taken from it share that instance.
  Database(const std::string& name, bool text) : instance(std::make_shared<Instance>(name, text)) {}

  std::string name() {
    const char* out = nullptr;
    instance->check(instance->db().GetDatabaseName(&out));
    return out;
  }

  // Table slots whose table no longer exists are skipped, so the positions in this list need not
  // equal table indices.
  py::list tables() {
    py::list out;
    int32_t count = 0;
    instance->check(instance->db().GetTableCount(&count));
    for (int32_t t = 0; t < count; ++t) {
      uint8_t exists = 0;
      instance->check(instance->db().TableExists(t, &exists));
      // TableExists false means the slot holds no table, so no name is read for it.
      if (exists == 0) continue;
      const char* name = nullptr;
      instance->check(instance->db().GetTableName(t, &name));
      out.append(decodeText(name));
    }
    return out;
  }

  // The table of that name; NameNotFound when there is none.
  Table table(const std::string& name) {
    // Any failing call and an absent table all become NameNotFound; the engine's own error is not
    // reported here.
    IVelmoraDatabase2& db = instance->db();
    int32_t index = 0;
    uint8_t exists = 0;
    // Short-circuits, so TableExists is asked only when GetTableIndex succeeded.
    if (db.GetTableIndex(name.c_str(), &index) < 0 || db.TableExists(index, &exists) < 0 ||
        exists == 0) {
      raise(configured().nameNotFound, "no table \"" + name + "\" in the database",
            ErrorNumber::NameNotFound);
    }
    return Table(instance, definition(index));
  }

  bool contains(py::handle name) {
    if (!PyUnicode_Check(name.ptr())) return false;
    IVelmoraDatabase2& db = instance->db();
    int32_t index = 0;
    uint8_t exists = 0;
    // Engine failures count as not present, so membership tests never raise an engine error.
    return db.GetTableIndex(name.cast<std::string>().c_str(), &index) >= 0 &&
           db.TableExists(index, &exists) >= 0 && exists != 0;
  }

  // Every name and type is checked before anything is defined, so a refused table leaves the
  // database as it was.
  Table createTable(const std::string& name, py::iterable fields) {
    // Every declaration is validated in the loop below before the first engine call.
    Configuration& c = configured();
    struct FieldDecl {
      std::string name;
      int32_t type;
      std::string target;
    };
    std::vector<FieldDecl> decls;
    for (py::handle item : fields) {
      if (!py::isinstance<py::tuple>(item) || py::len(item) != 2 ||
          !PyUnicode_Check(py::reinterpret_borrow<py::tuple>(item)[0].ptr())) {
        throw py::type_error("fields are (name, type) pairs");
      }
      const py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
      const py::handle type = pair[1];
      FieldDecl decl{pair[0].cast<std::string>(), 0, ""};
      // Relation markers are recognised by isinstance and carry their target in the attribute
      // target.
      if (py::isinstance(type, c.relationType)) {
        decl.type = kRelationField;
        decl.target = type.attr("target").cast<std::string>();
        // A relation to the table being defined is allowed even though that table does not exist
        // yet.
        if (!contains(py::str(decl.target)) && decl.target != name) {
          raise(c.nameNotFound,
                "field \"" + decl.name + "\" relates to table \"" + decl.target +
                    "\", which does not exist",
                ErrorNumber::NameNotFound);
        }
      } else if (type.equal(c.intType)) {
        decl.type = kIntField;
      } else if (type.equal(c.stringType)) {
        decl.type = kStringField;
      } else if (type.equal(c.longType)) {
        decl.type = kLongField;
      } else {
        throw py::type_error("field \"" + decl.name +
                             "\": the type is velmora.Int, String, Long or Relation(target)");
      }
      // Each name is compared with all earlier ones, so a repeated field name raises before
      // anything is defined.
      for (const FieldDecl& earlier : decls) {
        if (earlier.name == decl.name) {
          throw py::value_error("field \"" + decl.name + "\" is given twice");
        }
      }
      decls.push_back(decl);
    }
    // Checked after the fields, so bad field declarations are reported first.
    if (contains(py::str(name))) {
      throw py::value_error("a table \"" + name + "\" exists already");
    }
    IVelmoraDatabase2& db = instance->db();
    // The fields are added to a temporary table, which CreateTable then defines under name.
    instance->check(db.CreateTemporaryTable());
    for (const FieldDecl& decl : decls) {
      int32_t field = 0;
      instance->check(decl.type == kRelationField
                          ? db.AddRelationField(decl.name.c_str(), decl.target.c_str(), &field)
                          : db.AddField(decl.name.c_str(), decl.type, &field));
    }
    int32_t index = 0;
    instance->check(db.CreateTable(name.c_str(), &index));
    return Table(instance, definition(index));
  }

  // schema chooses SaveWithSchema, which the docstring says lets velmora.open read the file back;
  // Save writes the records only.
  void save(py::handle path, bool schema) {
    const std::string file = pathText(path);
    uint8_t saved = 0;
    // Both calls report through saved, which notDone treats as a failure when it is zero.
    instance->check(schema ? instance->db().SaveWithSchema(file.c_str(), &saved)
                           : instance->db().Save(file.c_str(), &saved));
    // A zero saved flag with a successful result still raises FileError.
    if (saved == 0) notDone("saved", file);
  }

  void load(py::handle path) {
    const std::string file = pathText(path);
    uint8_t loaded = 0;
    instance->check(instance->db().Load(file.c_str(), &loaded));
    if (loaded == 0) notDone("loaded", file);
  }

  // Open replaces the instance's contents with the file, so the cached definitions are dropped and
  // rebuilt on next use.
  void open(py::handle path) {
    const std::string file = pathText(path);
    uint8_t loaded = 0;
    instance->check(instance->db().Open(file.c_str(), &loaded));
    if (loaded == 0) notDone("opened", file);
    // Tables made before this keep their own shared definitions; only new lookups see the reloaded
    // tables.
    definitions.clear();
  }

  bool closed() const { return instance->closed(); }
  // The cache goes too, because every later use raises through db() anyway.
  void close() {
    instance->close();
    definitions.clear();
  }
  bool text() const { return instance->text; }

  std::string repr() {
    // name() would raise on a closed instance, so closed is checked first.
    if (instance->closed()) return "<velmora.Database (closed)>";
    return "<velmora.Database '" + name() + "' of " + std::to_string(py::len(tables())) +
           " tables>";
  }

  std::string version() {
    const char* out = nullptr;
    instance->check(instance->db().GetVersion(&out));
    return out;
  }

 private:
  // A call that reports success but did not do its work is a failure all the same.
  [[noreturn]] void notDone(const char* what, const std::string& file) {
    const char* detail = nullptr;
    std::string text;
    if (instance->db().GetLastErrorText(&detail) >= 0 && detail != nullptr) text = detail;
    // The fallback is built from the path and the verb, so an empty error text still yields a
    // message.
    if (text.empty()) text = file + ": not " + what;
    raise(configured().fileError, text);
  }

  // Searches the cache by index and only asks the instance when the table has not been read
  // before.
  std::shared_ptr<TableInfo> definition(int32_t index) {
    // A linear search, since a database holds few definitions.
    for (const auto& known : definitions) {
      if (known->index == index) return known;
    }
    IVelmoraDatabase2& db = instance->db();
    auto info = std::make_shared<TableInfo>();
    info->index = index;
    const char* text = nullptr;
    instance->check(db.GetTableName(index, &text));
    info->name = text;
    int32_t count = 0;
    instance->check(db.GetFieldCountAt(index, &count));
    for (int32_t f = 0; f < count; ++f) {
      Field field;
      instance->check(db.GetFieldNameAt(index, f, &text));
      field.name = text;
      // release hands the owned reference to InternInPlace, which may swap it for an equal
      // interned string. The result is stolen back into field.key, so no reference is lost.
      PyObject* key = decodeText(text).release().ptr();
      PyUnicode_InternInPlace(&key);
      field.key = py::reinterpret_steal<py::str>(key);
      // The type is asked for by field name, and the relation target below by field position.
      instance->check(db.GetFieldTypeAt(index, field.name.c_str(), &field.type));
      // Only Relation fields have a target name to read.
      if (field.type == kRelationField) {
        instance->check(db.GetRelationTargetAt(index, f, &text));
        field.target = text;
      }
      // byName is filled in the same order as fields, so its values match positions in fields and
      // in cells.
      info->byName[field.key] = f;
      info->fields.push_back(std::move(field));
    }
    definitions.push_back(info);
    return info;
  }

  std::shared_ptr<Instance> instance;
  // Shared with every Table handed out, so a relation target resolved through one Table is seen by
  // all.
  std::vector<std::shared_ptr<TableInfo>> definitions;
};

}  // namespace

}  // namespace velmora

PYBIND11_MODULE(_velmora, module) {
  using namespace velmora;
  module.doc() = "The native part of the velmora package; use the velmora module instead.";

  // Called once by the Python part at import. Later calls overwrite the same Configuration object.
  module.def("_configure", [](const std::string& library, py::object error, py::object nameNotFound,
                              py::object indexOutOfRange, py::object wrongType,
                              py::object fileError, py::object intType, py::object stringType,
                              py::object longType, py::object relationType, py::object recordType) {
    // read builds Records through dict's tp_new and PyDict_SetItem, so anything that is not a dict
    // subclass is refused up front.
    if (!PyType_Check(recordType.ptr()) ||
        !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(recordType.ptr()), &PyDict_Type)) {
      throw py::type_error("the record type must be a dict subclass");
    }
    // The object is allocated only once and then assigned over, keeping the pointer stable.
    if (configuration == nullptr) configuration = new Configuration;
    *configuration =
        Configuration{library, error,      nameNotFound, indexOutOfRange, wrongType, fileError,
                      intType, stringType, longType,     relationType,    recordType};
  });

  py::class_<Table>(module, "Table",
                    "One table of a Database: its live records by index, like a mapping of "
                    "record indices to read-only records.")
      .def_property_readonly("name", &Table::name, "The table's name.")
      .def_property_readonly("index", &Table::index, "The table's index in its database.")
      .def_property_readonly("fields", &Table::fields,
                             "The fields in order, as (name, type) pairs.")
      .def("__len__", &Table::length, "The number of live records.")
      .def("__contains__", &Table::contains, "Whether a record of that index is live.")
      .def("__getitem__", &Table::get, py::arg("index"),
           "The record at index as a velmora.Record, a read-only dict of field names to "
           "values (a copy); "
           "IndexError (velmora.IndexOutOfRange) when no record is live there.")
      .def("__setitem__", &Table::replace, py::arg("index"), py::arg("row"),
           "Replaces the live record at index by row (a mapping or a tuple of every value).")
      .def("__delitem__", &Table::remove, py::arg("index"),
           "Deletes the record at index and, first, every record that relates to it.")
      .def("_batch", &Table::batch, py::arg("start"), py::arg("count"), py::arg("kind"))
      .def("append", &Table::append,
           "append(row) or append(field=value, ...): adds a record after the last slot and "
           "returns its index. A row is a mapping of field names to values (fields left out "
           "take 0 or the empty text) or a tuple of every field's value in order.")
      .def("extend", &Table::extend, py::arg("rows"),
           "Appends every row (tuples or mappings) and returns the range of their indices. "
           "Rows are all checked first: a wrong type or count adds none.")
      .def("find", &Table::find,
           "find([start], field=value, ...): the first live record index >= start holding "
           "every value given, or None.")
      .def("find_all", &Table::findAll,
           "find_all([start], field=value, ...): every such index, ascending.")
      .def("children", &Table::children, py::arg("index"), py::arg("table"),
           "The indices of the records of table (a Table or a name) that relate to the record "
           "at index, in the order they were linked.")
      .def("__eq__",
           [](const Table& a, py::object b) {
             // Objects that are not Tables compare unequal instead of raising.
             return py::isinstance<Table>(b) && a.same(b.cast<const Table&>());
           })
      .def("__hash__",
           [](const Table& t) {
             // Combines the same two values __eq__ compares, so equal Tables hash alike.
             return std::hash<const void*>()(t.instance.get()) ^ static_cast<size_t>(t.index());
           })
      .def("__repr__", &Table::repr);

  py::class_<Database>(module, "Database",
                       "Database(name='velmora', *, text=True): a new, empty database in a new "
                       "instance. With text=False String fields take and give bytes.")
      .def(py::init<const std::string&, bool>(), py::arg("name") = "velmora", py::kw_only(),
           py::arg("text") = true)
      .def_property_readonly("name", &Database::name, "The database's name.")
      .def_property_readonly("tables", &Database::tables, "The names of the tables, in order.")
      .def_property_readonly("text", &Database::text,
                             "True when String fields cross as str, False for bytes.")
      .def_property_readonly("closed", &Database::closed)
      .def("create_table", &Database::createTable, py::arg("name"), py::arg("fields"),
           "Defines a table from (name, type) pairs and returns it. A Relation's target must "
           "exist already (or be this table).")
      .def("table", &Database::table, py::arg("name"), "The table of that name.")
      .def("__getitem__", &Database::table, py::arg("name"),
           "The table of that name; KeyError (velmora.NameNotFound) when there is none.")
      .def("__contains__", &Database::contains)
      .def("__iter__", [](Database& db) { return db.tables().attr("__iter__")(); })
      .def("__len__", [](Database& db) { return py::len(db.tables()); })
      .def("save", &Database::save, py::arg("path"), py::arg("schema") = true,
           "Saves every record to path; with schema (the default) the definitions as well, so "
           "that velmora.open can read the file back. velmora.FileError when it cannot.")
      .def("load", &Database::load, py::arg("path"),
           "Replaces every record by those of a saved file, put into the tables of the same "
           "names (which must exist with the same fields).")
      .def("close", &Database::close,
           "Releases the instance; the database and its tables cannot be used afterwards.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](Database& db, py::args) { db.close(); })
      .def("__repr__", &Database::repr);

  module.def(
      "open_database",
      [](py::handle path, bool text) {
        // A fresh instance named "velmora" whose contents Open then replaces with the file's.
        Database db("velmora", text);
        db.open(path);
        return db;
      },
      py::arg("path"), py::arg("text") = true);

  // Creates and releases a temporary instance only to ask it for its version text.
  module.def("library_version", [] { return Database("velmora", true).version(); });
}
