#!/usr/bin/env python3
"""The velmora tool run as a user runs it: exit codes, stdout, stderr and the files left."""
import csv
import io
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

VELMORA = None
SOURCE_DIR = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(SOURCE_DIR, '..', '..', '..', 'fuzz', 'corpus',
                      'velmora_xml_loader_fuzz', 'sample.xml')


def run(*args, stdin=b'', cwd=None):
    done = subprocess.run([VELMORA, *args], input=stdin, capture_output=True, cwd=cwd, timeout=60)
    return done.returncode, done.stdout.decode('utf-8', 'replace'), done.stderr.decode('utf-8', 'replace')


class VelmoraTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name

    def tearDown(self):
        self.temp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return self.path(name)

    def ok(self, *args, stdin=b''):
        code, out, err = run(*args, stdin=stdin)
        self.assertEqual(code, 0, f'{args}: {err}')
        return out

    def staff(self):
        """A file with a parent table and a child table relating to it, both filled."""
        db = self.path('staff.xml')
        self.ok('create', db, 'dept', 'title:String')
        self.ok('create', db, 'employee', 'name:String', 'age:Int', 'dept:Relation:dept', 'pay:Long')
        self.ok('import', db, 'dept', self.write('d.csv', 'title\nsales\n"R&D, <lab>"\n'))
        return db

    def test_usage_and_exit_codes(self):
        cases = [  # arguments, exit code, the stream that must hold the text, text
            ([], 2, 'err', 'usage: velmora'),
            (['--help'], 0, 'out', 'usage: velmora'),
            (['--version'], 0, 'out', 'velmora 1.1.0\n'),
            (['export', '--help'], 0, 'out', 'usage: velmora export'),
            (['frobnicate'], 2, 'err', 'unknown command'),
            (['info', '--verbose', 'x.xml'], 2, 'err', 'unknown option'),
            (['export', '--format', 'xml', 'x.xml', 't'], 2, 'err', 'unknown format'),
            (['info'], 2, 'err', 'usage: velmora info'),
            (['create', 'x.xml', 'bad/name', 'a:Int'], 2, 'err', 'cannot be written to a file'),
            (['create', 'x.xml', 't', 'first name:Int'], 2, 'err', 'names are ASCII letters'),
            (['create', 'x.xml', 't', 'a:Float'], 2, 'err', 'unknown type'),
            (['info', 'missing.xml'], 1, 'err', 'missing.xml: No such file or directory'),
        ]
        for args, code, stream, text in cases:
            with self.subTest(args=args):
                got_code, out, err = run(*args, cwd=self.dir)
                self.assertEqual(got_code, code, err)
                self.assertIn(text, out if stream == 'out' else err)
                if code == 0:
                    self.assertEqual(err, '')

    def test_create_import_export_round_trip(self):
        db = self.staff()
        rows = [['name', 'age', 'dept', 'pay'],
                ['ann', '41', '1', '-7'],
                ['comma, "quoted"', '-2147483648', '0', '2147483647'],
                ['two\r\nlines', '0', '1', '0'],
                ['', '5', '0', '1'],
                ['J\u00f6rg \u2603', '7', '1', '3']]
        source = io.StringIO(newline='')
        csv.writer(source).writerows(rows)
        self.ok('import', db, 'employee', '-', stdin=source.getvalue().encode())

        with open(db, 'rb') as f:
            self.assertIn(b'<info><name>velmora</name><version>1</version><schema><table><name>dept</name>'
                          b'<field><name>title</name><type>String</type></field></table><table>'
                          b'<name>employee</name><field><name>name</name><type>String</type></field>'
                          b'<field><name>age</name><type>Int</type></field><field><name>dept</name>'
                          b'<type>Relation</type><target>dept</target></field><field><name>pay</name>'
                          b'<type>Long</type></field></table></schema></info>', f.read())

        exported = list(csv.reader(io.StringIO(self.ok('export', db, 'employee'), newline='')))
        self.assertEqual(exported, rows)
        numeric = [dict(zip(rows[0], [r[0], int(r[1]), int(r[2]), int(r[3])])) for r in rows[1:]]
        self.assertEqual(json.loads(self.ok('export', '--format', 'json', db, 'employee')), numeric)
        lines = self.ok('export', '--format', 'jsonl', db, 'employee').splitlines()
        self.assertEqual([json.loads(line) for line in lines], numeric)
        self.assertIn('employee: 5 records', self.ok('info', db))
        self.assertIn('dept Relation -> dept', self.ok('schema', db))
        self.assertEqual(self.ok('check', db), f'{db}: ok, 2 tables, 7 records\n')

        # The indented form reads back to the same records, and back to the same bytes.
        self.ok('format', '--indent', db, self.path('indented.xml'))
        self.assertEqual(self.ok('export', self.path('indented.xml'), 'employee'),
                         self.ok('export', db, 'employee'))
        self.ok('format', self.path('indented.xml'), self.path('again.xml'))
        with open(db, 'rb') as a, open(self.path('again.xml'), 'rb') as b:
            self.assertEqual(a.read(), b.read())

    def test_failed_import_leaves_the_file_unchanged(self):
        db = self.staff()
        self.ok('import', db, 'employee', self.write('ok.csv', 'name,age\nann,1\n'))
        with open(db, 'rb') as f:
            before = f.read()
        cases = [  # CSV, the line and message the failure must name
            ('agee\n1\n', ':1: unknown field "agee"'),
            ('name,age\nbob,3\ncid,abc\n', ':3: field "age": "abc" is not a 32-bit integer'),
            ('name,age\nbob,99999999999\n', ':2: field "age"'),
            ('name,dept\nbob,1\ncid,2\n', ':3: field "dept": record 2 does not exist'),
            ('name,age\n"multi\nline",1\nbob\n', ':4: 1 fields where the header has 2'),
            ('name\n"never closed\n', ':2: quoted field not closed'),
            ('name\nok\n\nab\0c\n', ':4: field "name": a value cannot hold a zero byte'),
            ('age\n+-1\n', ':2: field "age": "+-1" is not'),
        ]
        for text, message in cases:
            with self.subTest(csv=text):
                code, out, err = run('import', db, 'employee', self.write('bad.csv', text))
                self.assertEqual(code, 1)
                self.assertIn(self.path('bad.csv') + message, err)
                with open(db, 'rb') as f:
                    self.assertEqual(f.read(), before)
                self.assertEqual(sorted(os.listdir(self.dir)), ['bad.csv', 'd.csv', 'ok.csv', 'staff.xml'])

    def test_import_takes_what_csv_writers_write(self):
        cases = [  # CSV bytes, the (name, age) records read back
            (b'\xef\xbb\xbfname,age\nann,1\n', [['ann', '1']]),
            (b'\xef\xbb\xbf', None),  # only the mark: no header
            (b'\n\nname,age\r\n\r\nann,+7\n\n"",\t-3 \n\n', [['ann', '7'], ['', '-3']]),
            (b'age,name\n 1950 ,"x"\n+0,\n', [['x', '1950'], ['', '0']]),
        ]
        for number, (text, records) in enumerate(cases):
            with self.subTest(csv=text):
                db = self.path(f'{number}.xml')
                self.ok('create', db, 't', 'name:String', 'age:Int')
                code, _, err = run('import', db, 't', '-', stdin=text)
                if records is None:
                    self.assertEqual(code, 1, err)
                    continue
                self.assertEqual(code, 0, err)
                exported = list(csv.reader(io.StringIO(self.ok('export', db, 't'), newline='')))
                self.assertEqual(exported, [['name', 'age']] + records)

    def filled(self):
        """staff() with employees: ann and bob in dept 1, cid in dept 0."""
        db = self.staff()
        self.ok('import', db, 'employee', self.write('e.csv', "name,age,dept,pay\nann,41,1,7\n"
                                                  "bob,30,1,8\n\"c'id, \"\"x\"\"\n\",30,0,9\n"))
        return db

    def records(self, db, table):
        return json.loads(self.ok('export', '--format', 'json', db, table))

    def test_edits_change_the_file_or_leave_it_byte_for_byte(self):
        db = self.filled()
        with open(db, 'rb') as f:
            before = f.read()
        failures = [  # arguments, exit code, message
            (['delete', db, 'dept', '2'], 1, 'has no record 2 (2 records)'),
            (['delete', db, 'dept'], 2, 'which records'),
            (['delete', db, 'employee', '--where', 'nope=1'], 1, 'no field "nope"'),
            (['delete', db, 'employee', '--where', 'age=x'], 1, '"x" is not a 32-bit integer'),
            (['update', db, 'employee', '--where', 'age=30', '--set', 'age=abc'], 1, '"abc" is not'),
            (['update', db, 'employee', '--where', 'age=30', '--set', 'dept=5'], 1, 'record 5 does not exist'),
            (['update', db, 'employee', '--where', 'age=30'], 2, 'at least one --set'),
            (['update', db, 'nope', '--where', 'a=1', '--set', 'a=2'], 1, 'no table "nope"'),
        ]
        for args, code, message in failures:
            with self.subTest(args=args):
                got, _, err = run(*args)
                self.assertEqual(got, code, err)
                self.assertIn(message, err)
                with open(db, 'rb') as f:
                    self.assertEqual(f.read(), before)
                self.assertEqual(sorted(os.listdir(self.dir)), ['d.csv', 'e.csv', 'staff.xml'])

        self.assertEqual(self.ok('update', db, 'employee', '--where', 'age=30', '--set', 'age= +31',
                                 '--set', 'name=x&<y>'), f'{db}: 2 records updated\n')
        self.assertEqual([(r['name'], r['age'], r['dept']) for r in self.records(db, 'employee')],
                         [('ann', 41, 1), ('x&<y>', 31, 1), ('x&<y>', 31, 0)])
        # Deleting a department takes its employees with it; the rest are renumbered on save.
        self.assertEqual(self.ok('delete', db, 'dept', '0'), f'{db}: 2 records deleted\n  dept: 1\n  employee: 1\n')
        self.assertEqual(self.records(db, 'dept'), [{'title': 'R&D, <lab>'}])
        self.assertEqual([(r['name'], r['dept']) for r in self.records(db, 'employee')],
                         [('ann', 0), ('x&<y>', 0)])
        self.assertEqual(self.ok('delete', db, 'employee', '--where', 'name=x&<y>'),
                         f'{db}: 1 record deleted\n  employee: 1\n')
        self.assertEqual(self.ok('delete', db, 'employee', '--where', 'name=nobody'), f'{db}: 0 records deleted\n')
        self.assertIn('employee: 1 record\n', self.ok('info', db))

    def test_export_where_and_every_table(self):
        db = self.filled()
        self.assertEqual([r['name'] for r in json.loads(self.ok('export', '--format', 'json', '--where', 'dept=1', db, 'employee'))],
                         ['ann', 'bob'])
        self.assertEqual(self.ok('export', '--where', 'name=bob', db, 'employee'), 'name,age,dept,pay\r\nbob,30,1,8\r\n')
        every = json.loads(self.ok('export', '--format', 'json', db))
        self.assertEqual(list(every), ['dept', 'employee'])
        self.assertEqual(every['employee'], self.records(db, 'employee'))
        os.mkdir(self.path('out'))
        self.ok('export', '--dir', self.path('out'), db)
        self.assertEqual(sorted(os.listdir(self.path('out'))), ['dept.csv', 'employee.csv'])
        with open(self.path('out/employee.csv'), newline='') as f:
            self.assertEqual(f.read(), self.ok('export', db, 'employee'))
        for args in (['export', db], ['export', '--where', 'a=1', db], ['export', '--format', 'table', db]):
            self.assertEqual(run(*args)[0], 2, args)

    def test_dump_loads_into_sqlite_with_the_same_rows(self):
        db = self.filled()
        self.ok('create', db, 'node', 'id:Int', 'up:Relation:node', 'note:String')
        self.ok('import', db, 'node', self.write('n.csv', b'id,up,note\n5,0,caf\xe9\n6,0,"two\nlines"\n'))
        code, script, err = run('dump', db)
        self.assertEqual(code, 0)
        self.assertIn('1 byte is not valid UTF-8', err)
        done = subprocess.run(['sqlite3', ':memory:'], input=(script + 'PRAGMA foreign_key_check;\n'
                              'SELECT * FROM dept ORDER BY id; SELECT * FROM employee ORDER BY id;'
                              'SELECT * FROM node ORDER BY id_;\n').encode(),
                              capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        expected = []
        for table in ('dept', 'employee', 'node'):
            for index, record in enumerate(self.records(db, table)):
                values = [str(v) for v in record.values()]
                expected.append('|'.join([str(index)] + values))
        self.assertEqual(done.stdout.decode(), '\n'.join(expected) + '\n')
        self.assertIn('REFERENCES "dept"("id")', script)
        self.assertIn('"up" INTEGER REFERENCES "node"("id_")', script)

    def test_export_to_sqlite_holds_the_rows_of_the_dump(self):
        db = self.filled()
        out = self.write('x.db', 'left as it was on failure')
        code, _, err = run('export', '--format', 'sqlite', db + '.missing', out)
        self.assertEqual(code, 1)
        with open(out) as f:
            self.assertEqual(f.read(), 'left as it was on failure')
        code, _, err = run('export', '--format', 'sqlite', db, out)
        if 'built without SQLite' in err:
            self.skipTest('built without SQLite')
        self.assertEqual(code, 0, err)
        query = 'SELECT * FROM dept ORDER BY id; SELECT * FROM employee ORDER BY id;\n'
        written = subprocess.run(['sqlite3', out], input=query.encode(), capture_output=True, timeout=60)
        dumped = subprocess.run(['sqlite3', ':memory:'], input=(self.ok('dump', db) + query).encode(),
                                capture_output=True, timeout=60)
        self.assertEqual(written.stdout, dumped.stdout)
        self.assertIn(b'\n0|ann|41|1|7\n', written.stdout)

    def test_create_takes_a_self_relation_no_fields_and_a_name(self):
        db = self.path('new.xml')
        self.ok('create', '--name', 'my staff', db, 'empty')
        self.ok('create', db, 'person', 'name:String', 'boss:Relation:person')
        self.ok('import', db, 'person', self.write('p.csv', 'name,boss\nann,0\nbob,0\n'))
        self.assertIn('database: my staff\n', self.ok('info', db))
        self.assertEqual(self.ok('schema', db), 'table empty\ntable person\n  name String\n'
                         '  boss Relation -> person\n')
        self.assertEqual(self.ok('delete', db, 'person', '0'), f'{db}: 2 records deleted\n  person: 2\n')

    def test_alter_and_schema_write_keep_every_record(self):
        db = self.filled()
        loose = self.write('loose.xml', '<database><info><name>s</name><version>1</version></info><data><t>'
                           '<record><a>0</a><b>x</b></record><record><a>2</a></record></t></data></database>')
        originals = {}
        for name in (db, loose):
            with open(name, 'rb') as f:
                originals[name] = f.read()
        failures = [  # arguments, exit code, message
            (['alter', db, 'employee', '--add', 'age:Int'], 1, 'field "age" already exists'),
            (['alter', db, 'employee', '--add', 'x:Relation:nope'], 1, 'relation target "nope"'),
            (['alter', db, 'employee', '--rename', 'nope', 'x'], 1, 'no field "nope"'),
            (['alter', db, 'employee', '--rename', 'age', 'name'], 1, 'field "name" already exists'),
            (['alter', db, 'employee'], 2, 'either --add or --rename'),
            (['alter', loose, 't', '--add', 'c:Int'], 1, 'carries no schema'),
            (['schema', '--write', loose, 't', 'a:Int'], 1, 'has field "b", which the schema given leaves out'),
            (['schema', '--write', loose, 't', 'a:Relation:t', 'b:String'], 1,
             'table "t", record 1, field "a": record 2 does not exist in table "t"'),
            (['schema', '--write', loose, 't', 'b:Int', 'a:Int'], 1, 'field "b": "x" is not a 32-bit integer'),
        ]
        for args, code, message in failures:
            with self.subTest(args=args):
                got, _, err = run(*args)
                self.assertEqual(got, code, err)
                self.assertIn(message, err)
                for name, data in originals.items():
                    with open(name, 'rb') as f:
                        self.assertEqual(f.read(), data)
        self.ok('alter', db, 'employee', '--add', 'boss:Relation:employee', '--add', 'note:String')
        self.ok('alter', db, 'employee', '--rename', 'age', 'years')
        self.assertEqual(self.records(db, 'employee')[0],
                         {'name': 'ann', 'years': 41, 'dept': 1, 'pay': 7, 'boss': 0, 'note': ''})
        self.assertEqual(len(self.records(db, 'employee')), 3)
        self.ok('schema', '--write', loose, 't', 'b:String', 'a:Int')
        self.assertEqual(self.records(loose, 't'), [{'b': 'x', 'a': 0}, {'b': '', 'a': 2}])
        self.assertEqual(self.ok('check', loose), f'{loose}: ok, 1 tables, 2 records\n')
        with open(SAMPLE, 'rb') as f:
            sample = self.write('sample.xml', f.read())
        self.ok('schema', '--infer', sample)
        self.assertEqual(self.ok('schema', sample), 'table employee\n  name String\n  surname String\n'
                         '  age String\n')

    def test_recover_keeps_exactly_the_records_before_every_cut(self):
        db = self.path('small.xml')
        self.ok('create', db, 'd', 't:String')
        self.ok('create', db, 'e', 'n:Int', 'd:Relation:d', 'up:Relation:e')
        self.ok('import', db, 'd', self.write('d.csv', 't\n""\na&b\n'))
        self.ok('import', db, 'e', self.write('e.csv', 'n,d,up\n1,0,0\n2,1,0\n3,1,1\n'))
        with open(db, 'rb') as f:
            whole = f.read()
        ends = {table: [m.end() for m in re.finditer(rb'</record>', part)]
                for table, part in re.findall(rb'<(d|e)>(.*?)</\1>', whole)}
        offset = {table: whole.index(b'<data><d>' if table == b'd' else b'</d><e>') for table in ends}
        cut_file = self.path('cut.xml')
        # Every cut is covered in the library's own test; here every 11th and the whole file.
        for cut in list(range(1, len(whole), 11)) + [len(whole)]:
            with open(cut_file, 'wb') as f:
                f.write(whole[:cut])
            code, out, err = run('recover', cut_file, self.path('out.xml'))
            if b'<database>' not in whole[:cut]:
                continue  # not yet a database: nothing to recover
            self.assertEqual(code, 0, (cut, err))
            if b'</info>' not in whole[:cut]:
                continue  # nothing of the records is there
            got = json.loads(self.ok('export', '--format', 'json', self.path('out.xml')))
            for table, part_ends in ends.items():
                start = offset[table] + len(b'<data><d>' if table == b'd' else b'</d><e>')
                kept = sum(1 for end in part_ends if start + end <= cut)
                self.assertEqual(len(got[table.decode()]), kept, (cut, table, err))
            if cut < len(whole):
                self.assertIn('reading stopped', err, cut)
        self.assertEqual(got, {'d': [{'t': ''}, {'t': 'a&b'}],
                               'e': [{'n': 1, 'd': 0, 'up': 0}, {'n': 2, 'd': 1, 'up': 0}, {'n': 3, 'd': 1, 'up': 1}]})

    def test_recover_skips_what_does_not_fit_and_says_where(self):
        db = self.filled()
        with open(db) as f:
            text = f.read()
        text = text.replace('<age>30</age>', '<age>x</age>', 1).replace('<name>ann</name>', '<nam>ann</nam>')
        broken = self.write('broken.xml', text.replace('</employee></data>', '</employee><extra/></data>'))
        code, out, err = run('recover', broken, self.path('out.xml'))
        self.assertEqual(code, 0, err)
        self.assertEqual(out, self.path('out.xml') + ': 3 records recovered, 2 skipped\n')
        self.assertIn(':1:', err)
        for message in ('record skipped: unknown field "nam"', 'record skipped: field "age": "x" is not',
                        'unknown table "extra"'):
            self.assertIn(message, err)
        self.assertEqual([r['name'] for r in self.records(self.path('out.xml'), 'employee')], ["c'id, \"x\"\n"])
        code, _, err = run('info', self.write('cut.xml', text[:-20]))
        self.assertEqual(code, 1)
        self.assertIn('velmora recover', err)

    def test_check_reports_line_and_column(self):
        db = self.staff()
        self.ok('import', db, 'employee', self.write('e.csv', 'name,age,dept\nann,0,1\n'))
        self.ok('format', '--indent', db, self.path('i.xml'))
        with open(self.path('i.xml')) as f:
            indented = f.read()
        cases = [  # document, position and message (positions as the library's loader gives them)
            ('<database><info/><data><t><record><a>1</b>', ':1:39: mismatched end tag </b>, expected </a>'),
            ('<database><info/><data>\r\n  <t>\r\n  <x', ':3:3: unterminated tag'),
            ('<database><info/><data>\r<t>\r<x', ':3:1: unterminated tag'),
            ('<database><info/><!-- open', ':1:18: unterminated comment'),
            ('<database><info/><data/></database>junk', ':1:36: text outside the root element'),
            ('<database><info/><data><t><record>', ':1:35: the file ends inside <record>, opened at 1:27'),
            ('<database><info/><data/></database><more/>', ':1:36: content after the database element'),
            ('<base><info/><data/></base>', ':1:1: not a database file: the first element is <base>'),
            # the <table> element of the second "dept"
            (indented.replace('<name>employee</name>', '<name>dept</name>', 1), ':15:7: repeated table name "dept"'),
        ]
        # In the indented file the position is that of the token marked by @.
        edits = [
            ('<type>Int</type>', '@<type>Float</type>', 'unknown field type "Float"'),
            ('<age>0</age>', '<age>@12abc</age>', 'field "age" of table "employee": "12abc" is not'),
            ('<dept>1</dept>', '<dept>@2</dept>',
             'relation "dept" of table "employee": record 2 does not exist in "dept" (2 records)'),
            ('<title>sales', '@<titel>sales</titel><title>', 'unknown field "titel"'),
        ]
        for old, new, message in edits:
            text = indented.replace(old, new, 1)
            before = text[:text.index('@')].split('\n')
            cases.append((text.replace('@', '', 1), f':{len(before)}:{len(before[-1]) + 1}: {message}'))
        for text, message in cases:
            with self.subTest(document=text[:60], message=message):
                broken = self.write('broken.xml', text)
                code, out, err = run('check', broken)
                self.assertEqual((code, out), (1, ''))
                self.assertIn(broken + message, err)

    def test_check_warns_about_what_other_xml_tools_refuse(self):
        head = b'<database><info/><data><t><record>'
        cases = [  # document, warning (the exit status stays 0)
            (head + b'<1a>x</1a></record></t></data></database>', ':1:35: the name "1a" begins with "1"'),
            (head + b'<a>\x01</a></record></t></data></database>', ':1:38: a control byte'),
            (head + b'<a>caf\xe9</a></record></t></data></database>', ':1:41: bytes that are not UTF-8'),
        ]
        for document, warning in cases:
            with self.subTest(warning=warning):
                path = self.write('w.xml', document)
                code, out, err = run('check', path)
                self.assertEqual(code, 0, err)
                self.assertIn('velmora: warning: ' + path + warning, err)
        latin1 = b"<?xml version='1.0' encoding='ISO-8859-1'?>" + head + b'<a>caf\xe9</a></record></t></data></database>'
        code, out, err = run('check', self.write('l.xml', latin1))
        self.assertEqual((code, err), (0, ''))
        self.assertEqual(json.loads(self.ok('export', '--format', 'json', self.path('l.xml'), 't')),
                         [{'a': 'caf\u00e9'}])

    def test_schemaless_sample_file(self):
        self.assertEqual(self.ok('schema', SAMPLE),
                         'table employee\n  name (inferred)\n  surname (inferred)\n  age (inferred)\n')
        self.assertIn('schema: no', self.ok('info', SAMPLE))
        self.assertEqual(json.loads(self.ok('export', '--format', 'json', SAMPLE, 'employee')),
                         [{'name': 'john', 'surname': 'doe', 'age': '12'}])
        code, _, err = run('import', self.path('copy.xml'), 'employee', '-')
        self.assertEqual(code, 1)

    def test_json_replaces_invalid_utf8_and_warns(self):
        db = self.staff()
        self.ok('import', db, 'employee', self.write('l1.csv', b'name\ncaf\xe9\n'))
        code, out, err = run('export', '--format', 'json', db, 'employee')
        self.assertEqual(code, 0)
        self.assertEqual(json.loads(out)[0]['name'], 'caf\ufffd')
        self.assertIn('1 byte', err)
        self.assertIn('U+FFFD', err)
        code, out, err = run('export', db, 'employee')  # CSV keeps every byte
        self.assertEqual((code, err), (0, ''))


if __name__ == '__main__':
    VELMORA = os.path.abspath(sys.argv.pop(1))
    unittest.main()
