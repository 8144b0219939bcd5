#!/usr/bin/env python3
"""Makes the question base of the benchmarks: rows of the DIC table, as a drug information centre's
questions and answers in Arabic and English.

usage: gen_questions.py [-n ROWS] [--seed SEED] [--start-id ID] [-o FILE]

  -n ROWS       rows to make (default 1000)
  --seed SEED   the same seed makes the same file, byte for byte (default 1)
  --start-id ID questid of the first row (default 1); the rows' questids follow one another
  -o FILE       where the rows go ("-", the default: standard output)

Output: the server's LOAD DATA default format, which SELECT ... INTO OUTFILE writes too: a tab between
fields, LF after each row, \\N for NULL, and backslash, tab, LF, CR and NUL in a value written \\\\ \\t
\\n \\r \\0. Load it with
    LOAD DATA LOCAL INFILE 'FILE' INTO TABLE DIC CHARACTER SET utf8mb4;
Columns, in DIC's table order:
    questid quest respond ref date quester classrequester classquest answergiver tel email adress

What the benchmarks count on:
  - quest 200 to 600 characters, respond 500 to 2000, ref 100 to 300; Arabic and English, often both in
    one text; CR LF paragraph breaks in some of each (about 10% of questions, 15% of answers), some
    answers as lists of lines starting "- "; apostrophes and double quotes; 4-byte emoji in about one
    question in twelve (a utf8mb4 link is needed); refs with commas (Latin and Arabic), now and then a
    tab in an answer and a backslash in a reference
  - date: yyyymmdd, a real day of 2005 to 2024; answergiver: a team member's number, 1 to 40; classes in
    Arabic and English; tel, email and adress NULL in about 10% of rows each; telephone numbers written
    as numbers, e.g. "+213 586 11 19 07"
  - "patient" in nearly every row (the common word, over 99%)
  - "pheochromocytoma" in one row of every 2000 consecutive questids, and now and then in one more
    (about 0.05% of rows; the rare word: any 2000 consecutive rows hold it at least once)
  - "sarcoidosis" in one row of every 200 consecutive questids (0.5%)
  Neither rare word occurs anywhere else.
It draws only on random.Random.random(), whose sequence for a given seed Python keeps from version to
version. 200,000 rows take some 15 to 20 seconds.
"""
import argparse
import random
import signal
import sys

# --- Vocabulary ---------------------------------------------------------------------------------------

DRUGS = ["warfarin", "clarithromycin", "carbamazepine", "sodium valproate", "lithium", "digoxin",
         "methotrexate", "isotretinoin", "ciprofloxacin", "azithromycin", "enoxaparin", "prednisolone",
         "furosemide", "spironolactone", "ramipril", "gliclazide", "sitagliptin", "fluoxetine", "sertraline",
         "tramadol", "codeine", "ondansetron", "doxycycline", "metronidazole", "fluconazole", "rifampicin",
         "allopurinol", "colchicine", "montelukast", "cetirizine", "esomeprazole", "apixaban",
         "rivaroxaban", "clopidogrel", "hydroxychloroquine", "levetiracetam", "phenytoin", "amiodarone",
         "tacrolimus", "mesalazine"]
DRUGS_AR = ["الوارفارين", "الكلاريثروميسين", "الكاربامازيبين", "الليثيوم", "الديجوكسين", "الميثوتريكسات",
            "السيبروفلوكساسين", "الأزيثروميسين", "البريدنيزولون", "الفوروسيميد", "الفلوكسيتين", "الترامادول",
            "الكودايين", "الدوكسيسيكلين", "الميترونيدازول", "الألوبيورينول", "الكولشيسين", "المونتيلوكاست",
            "السيتريزين", "الإيزوميبرازول", "الأبيكسابان", "الكلوبيدوغريل", "الفينيتوين", "الأميودارون"]
FORMS = ["tablets", "oral suspension", "injection", "eye drops", "suppositories", "syrup", "cream",
         "modified-release capsules", "inhaler"]
FORMS_AR = ["الأقراص", "الشراب", "الحقن", "قطرات العين", "التحاميل", "المرهم", "الكبسولات", "البخاخ"]
GROUPS = ["a pregnant woman in her first trimester", "a breastfeeding mother", "a premature neonate",
          "an elderly patient with falls", "a patient on haemodialysis", "a patient with liver cirrhosis",
          "a woman with epilepsy planning a pregnancy", "a kidney transplant patient", "a child with asthma",
          "a patient fasting in Ramadan"]
GROUPS_AR = ["امرأة حامل في الأشهر الأولى", "أم ترضع طفلها", "مولود خديج", "مريض مسن يسقط كثيراً",
             "مريض يخضع لتصفية الدم", "مريض مصاب بتليف الكبد", "مريضة بالصرع تخطط للحمل",
             "مريض بعد زرع الكلية", "طفل مصاب بالربو", "مريض صائم في رمضان"]
EFFECTS = ["a persistent tickly cough", "an itchy red rash", "aching muscles", "swollen ankles",
           "blurred vision", "a metallic taste", "a fine tremor", "low sodium", "sunburn after a short walk",
           "a prolonged QT interval", "bleeding gums", "daytime sleepiness", "black stools", "hiccups"]
EFFECTS_AR = ["سعال متكرر ومزعج", "احمرار وحكة في الجلد", "آلام في العضلات", "انتفاخ القدمين",
              "ضبابية في النظر", "طعم معدني في الفم", "ارتجاف خفيف في اليدين", "نقص الصوديوم في الدم",
              "حروق شمسية بعد التعرض القصير", "نزف من اللثة", "نعاس أثناء النهار", "براز أسود اللون",
              "فواق مستمر"]
COMPANIONS = ["grapefruit juice", "milk", "alcohol", "St John's wort", "green tea", "antacids",
              "iron tablets", "calcium supplements", "ginger capsules", "an energy drink"]
COMPANIONS_AR = ["عصير الجريب فروت", "الحليب", "الشاي الأخضر", "مضادات الحموضة", "أقراص الحديد",
                 "مكملات الكالسيوم", "الأعشاب الطبية", "القهوة بكثرة", "الحبة السوداء"]
LEAFLET = ["take on an empty stomach", "avoid direct sunlight", "do not crush or chew",
           "may cause drowsiness", "not for use in children under 12", "shake well before use",
           "use within 28 days of opening"]
CHECKS = ["INR", "serum level", "blood pressure", "potassium", "ECG", "blood glucose", "liver enzymes",
          "full blood count"]
CHECKS_AR = ["نسبة INR", "مستوى الدواء في الدم", "ضغط الدم", "البوتاسيوم", "تخطيط القلب", "سكر الدم",
             "إنزيمات الكبد", "تعداد الدم"]
PLACES = ["in the fridge between 2 and 8 °C", "below 25 °C in its box", "away from the bathroom's damp",
          "out of children's reach"]
PLACES_AR = ["الثلاجة بين درجتين وثماني درجات", "مكان جاف بعيد عن الحرارة", "علبته الأصلية بعيداً عن الضوء",
             "مكان بعيد عن متناول الأطفال"]
MONTHS_AR = ["شهر", "شهرين", "ثلاثة أشهر", "ستة أشهر", "سنة"]
EMOJI = ["💊", "🙏", "😊", "🤰", "👶", "🌿"]

FIRST_AR = ["سامي", "رانيا", "وليد", "هبة", "طارق", "لينا", "نبيل", "سلمى", "بلال", "ياسمين", "أنيس",
            "دنيا", "رشيد", "إيمان", "مراد", "صبرينة"]
LAST_AR = ["بن يوسف", "القاسمي", "العلوي", "بن عمر", "السعدي", "الهاشمي", "بوعلام", "الطاهري", "مزيان",
           "قادري"]
FIRST_EN = ["Sami", "Rania", "Walid", "Hiba", "Tarek", "Lina", "Nabil", "Salma", "Bilal", "Yasmine",
            "Anis", "Dounia", "Rachid", "Imane"]
LAST_EN = ["Saidi", "Hamdi", "Benyoucef", "Kaci", "Mebarki", "D'Souza", "O'Brien", "Ait Ahmed", "Ziani",
           "Lounis"]
HANDLES = ["sami", "rania.b", "walid", "hiba.pharma", "tarek", "lina.k", "nabil", "salma", "bilal.dz",
           "yasmine", "anis.m", "dounia", "dr.rachid", "imane"]
DOMAINS = ["gmail.com", "outlook.com", "yahoo.com", "chu-oran.dz", "pharmacie-centrale.dz", "univ-setif.dz"]
STREETS_AR = ["شارع العربي بن مهيدي", "حي البدر", "شارع الأمير عبد القادر", "حي الياسمين", "طريق الجامعة",
              "حي 1200 مسكن"]
STREETS_EN = ["rue Larbi Ben M'hidi", "boulevard de la Soummam", "rue Hassiba Ben Bouali",
              "avenue de l'ALN", "cite des Oliviers", "chemin des Crêtes"]
CITIES_AR = ["البليدة", "سطيف", "عنابة", "تلمسان", "باتنة", "بجاية", "ورقلة"]
CITIES_EN = ["Blida", "Setif", "Annaba", "Tlemcen", "Batna", "Bejaia", "Ouargla", "Marseille"]
CLASSREQUESTER = ["صيدلي", "طبيب عام", "طبيب مختص", "ممرضة", "قابلة", "مريض", "أحد أفراد الأسرة",
                  "Community pharmacist", "General practitioner", "Hospital pharmacist", "Midwife",
                  "Member of the public", "Caregiver"]
CLASSQUEST = ["تداخلات دوائية", "الحمل والإرضاع", "الجرعات", "الآثار الجانبية", "التسمم", "حفظ الأدوية",
              "تعرف على دواء", "Drug interactions", "Pregnancy and lactation", "Dosing", "Adverse effects",
              "Poisoning", "Storage and stability", "Drug identification", "Paediatrics"]

NUMS = {n: [str(i) for i in range(n[0], n[1] + 1)] for n in [(1, 12), (2, 72), (2, 40), (10, 90)]}
DOSES = ["2.5", "5", "10", "20", "25", "40", "50", "100", "200", "250", "400", "500", "1000"]

# --- Sentences ------------------------------------------------------------------------------------------
# Each template is filled with one pick from each of its pools, in order. A template listed twice is
# drawn twice as often.

Q_EN = [
    ("Can %s take %s, and is the usual dose still right?", [GROUPS, DRUGS]),
    ("A patient on %s asks whether %s can be started at the same time.", [DRUGS, DRUGS]),
    ("My patient developed %s two weeks after starting %s; is that a known side effect?", [EFFECTS, DRUGS]),
    ("The leaflet of %s says \"%s\": what does that mean for the patient in practice?", [DRUGS, LEAFLET]),
    ("How should %s %s be stored once opened, and for how long?", [DRUGS, FORMS]),
    ("Is there an interaction between %s and %s? The patient also takes %s.", [DRUGS, DRUGS, COMPANIONS]),
    ("What dose of %s would you give a patient whose creatinine clearance is %s mL/min?", [DRUGS, NUMS[(10, 90)]]),
    ("We're out of %s %s at the pharmacy; which alternative would suit this patient?", [DRUGS, FORMS]),
    ("She took %s tablets of %s %s mg by mistake about %s hours ago.", [NUMS[(2, 40)], DRUGS, DOSES, NUMS[(1, 12)]]),
    ("Could %s explain why the patient's %s went up last month?", [DRUGS, CHECKS]),
]
Q_AR = [
    ("السلام عليكم، هل يمكن إعطاء %s لـ%s؟", [DRUGS_AR, GROUPS_AR]),
    ("مريض يتناول %s منذ %s وظهر لديه %s، فهل هذا من الآثار الجانبية؟", [DRUGS_AR, MONTHS_AR, EFFECTS_AR]),
    ("ما هي الجرعة المناسبة من %s لطفل وزنه %s كغ؟", [DRUGS_AR, NUMS[(2, 40)]]),
    ("هل يوجد تداخل بين %s و%s عند المريض نفسه؟", [DRUGS_AR, DRUGS_AR]),
    ("كيف تحفظ %s بعد فتح العبوة، وهل تبقى صالحة بعد %s أسابيع؟", [FORMS_AR, NUMS[(1, 12)]]),
    ("نسيت المريضة جرعة %s صباح اليوم، فماذا تفعل الآن؟", [DRUGS_AR]),
    ("هل يجوز تناول %s مع %s؟", [DRUGS, COMPANIONS_AR]),
    ("أرجو إفادتي بخصوص استعمال %s (%s) عند %s.", [DRUGS_AR, DRUGS, GROUPS_AR]),
]
Q_THANKS = [("شكراً جزيلاً على المساعدة %s", [EMOJI]), ("Thank you in advance %s", [EMOJI]),
            ("بارك الله فيكم %s", [EMOJI])]
GREETINGS = ["السلام عليكم ورحمة الله،", "مساء الخير،", "Good morning,", "Hello, I'm a pharmacist in Setif.",
             "Dear colleagues,"]

A_EN = [
    ("%s is generally considered compatible with breastfeeding, but the infant should be watched for %s.",
     [DRUGS, EFFECTS]),
    ("The patient should take %s at least %s hours apart from %s.", [DRUGS, NUMS[(1, 12)], COMPANIONS]),
    ("In renal impairment the dose of %s is reduced to %s mg once daily, and the patient's kidney function "
     "is checked again within %s weeks.", [DRUGS, DOSES, NUMS[(1, 12)]]),
    ("%s is a known but uncommon adverse effect of %s; advise the patient to report it to the prescriber.",
     [EFFECTS, DRUGS]),
    ("There is a clinically significant interaction: %s raises the level of %s, so the patient's %s should "
     "be monitored.", [DRUGS, DRUGS, CHECKS]),
    ("Keep the %s %s and discard them %s days after opening.", [FORMS, PLACES, NUMS[(2, 72)]]),
    ("Avoid %s while taking %s; the patient's own pharmacist can suggest what to use instead.",
     [COMPANIONS, DRUGS]),
    ("Data in pregnancy are limited: the manufacturer advises against %s unless the benefit to the patient "
     "outweighs the risk.", [DRUGS]),
    ("If a dose is missed, the patient takes it when remembered unless the next one is due within %s hours; "
     "never a double dose.", [NUMS[(1, 12)]]),
    ("We'd suggest reviewing the patient's whole medication list, %s included, at the next visit.", [DRUGS]),
    ("The label's \"%s\" is there because food changes how much %s is absorbed.", [LEAFLET, DRUGS]),
    ("A single dose of %s mg is unlikely to harm an adult, but a child should be seen the same day.", [DOSES]),
]
A_AR = [
    ("ينصح المريض بتناول %s بعد الأكل مع كوب كامل من الماء.", [DRUGS_AR]),
    ("يجب مراقبة %s لدى المريض خلال الأسبوعين الأولين من العلاج بـ%s.", [CHECKS_AR, DRUGS_AR]),
    ("لا يوجد تداخل مهم بين %s و%s حسب المراجع المتوفرة لدينا.", [DRUGS_AR, DRUGS_AR]),
    ("يعد %s من الآثار الجانبية المعروفة لـ%s، ويجب إبلاغ الطبيب المعالج إذا استمر.", [EFFECTS_AR, DRUGS_AR]),
    ("في حالة القصور الكلوي تخفض جرعة %s إلى %s ملغ يومياً.", [DRUGS_AR, DOSES]),
    ("تحفظ %s في %s.", [FORMS_AR, PLACES_AR]),
    ("يفضل استشارة الصيدلي قبل إيقاف %s بشكل مفاجئ، خاصة بعد %s من العلاج.", [DRUGS_AR, MONTHS_AR]),
    ("يمكن استعمال %s لدى %s مع المتابعة، أما %s فيفضل تجنبه.", [DRUGS_AR, GROUPS_AR, DRUGS]),
]
# Now and then text pasted from a table: a tab inside the answer.
A_TABBED = [("Dose of %s:\tadults %s mg\tchildren %s mg/kg", [DRUGS, DOSES, NUMS[(1, 12)]])]
A_BULLETS = [("- %s: %s mg %s", [DRUGS, DOSES, ["once daily", "twice daily", "at night", "with breakfast"]]),
             ("- avoid %s", [COMPANIONS]), ("- check %s after %s days", [CHECKS, NUMS[(2, 40)]]),
             ("- راقب %s", [CHECKS_AR]), ("- the patient should tell the doctor about %s", [EFFECTS])]

REFS = [
    ("British National Formulary, %s, BMJ Group and Pharmaceutical Press, London, %s", [NUMS[(10, 90)], None]),
    ("Stockley's Drug Interactions, %sth ed., Pharmaceutical Press, %s", [["9", "10", "11", "12"], None]),
    ("Briggs, Freeman and Towers, Drugs in Pregnancy and Lactation, %sth ed., %s", [["10", "11", "12"], None]),
    ("LactMed, \"%s\", National Library of Medicine, Bethesda, accessed %s", [DRUGS, None]),
    ("Summary of product characteristics, %s %s mg %s, revised %s", [DRUGS, DOSES, FORMS, None]),
    ("The Renal Drug Handbook, %sth ed., CRC Press, Boca Raton, %s", [["4", "5"], None]),
    ("Martindale, The Complete Drug Reference, %sth ed., %s", [["38", "39", "40", "41"], None]),
    ("النشرة الداخلية لمستحضر %s، المختبر المصنع، %s", [DRUGS_AR, None]),
    ("المدونة الوطنية للأدوية، وزارة الصحة، الطبعة %s، %s", [NUMS[(1, 12)], None]),
    ("بروتوكول المستشفى لاستعمال مضادات التخثر، الصفحة %s، %s", [NUMS[(10, 90)], None]),
]
# Now and then a reference to a file on the centre's own share: backslashes.
REF_SHARE = ("\\\\dic-server\\protocols\\%s.pdf", [DRUGS])
YEARS = [str(y) for y in range(2005, 2025)]

RARE = [
    ("pheochromocytoma", 2000, 0.00005,
     ["Query about a patient with pheochromocytoma awaiting surgery.",
      "مريض مشخص بورم القواتم (pheochromocytoma) قبل الجراحة.",
      "Which drugs should be avoided in pheochromocytoma?"]),
    ("sarcoidosis", 200, 0.0,
     ["The patient has pulmonary sarcoidosis.",
      "المريضة مصابة بالساركويد (sarcoidosis) منذ سنوات.",
      "Is this safe in sarcoidosis with high calcium?"]),
]


class Rows:
    def __init__(self, seed):
        self.rnd = random.Random(seed).random
        # Where in every run of N questids each rare word's own row falls, fixed by the seed.
        self.phases = [int(self.rnd() * every) for _, every, _, _ in RARE]

    def pick(self, seq):
        return seq[int(self.rnd() * len(seq))]

    def between(self, lo, hi):
        return lo + int(self.rnd() * (hi - lo + 1))

    def fill(self, template):
        text, pools = template
        rnd = self.rnd
        values = []
        for pool in pools:
            if pool is None:
                pool = YEARS
            values.append(pool[int(rnd() * len(pool))])
        return text % tuple(values)

    def text(self, sentence, lo, hi, breaks):
        """Sentences from SENTENCE() until at least LO characters, cut at a blank to at most HI; with
        BREAKS, some of the blanks between them are CR LF paragraph breaks."""
        rnd = self.rnd
        target = self.between(lo, hi)
        parts = []
        n = -1
        while n < target:
            s = sentence()
            parts.append(s)
            n += len(s) + 1
        if breaks:
            seps = ["\r\n" if rnd() < 0.35 else " " for _ in range(len(parts) - 1)]
            out = [parts[0]]
            for sep, s in zip(seps, parts[1:]):
                out.append(sep)
                out.append(s)
            text = "".join(out)
        else:
            text = " ".join(parts)
        return cut(text, lo, hi)

    def question(self):
        rnd = self.rnd
        english = rnd() < 0.45

        def sentence():
            x = rnd()
            if x < 0.08:
                return self.pick(GREETINGS)
            if x < (0.08 + 0.92 * (0.8 if english else 0.25)):
                return self.fill(self.pick(Q_EN))
            return self.fill(self.pick(Q_AR))

        breaks = rnd() < 0.10
        if rnd() < 0.08:
            # Thanks with an emoji, last: kept whole whatever the cut.
            thanks = self.fill(self.pick(Q_THANKS))
            room = len(thanks) + 1
            return self.text(sentence, 200 - room, 600 - room, breaks) + " " + thanks
        return self.text(sentence, 200, 600, breaks)

    def answer(self):
        rnd = self.rnd
        x = rnd()
        if x < 0.03:
            def sentence():
                return self.fill(self.pick(A_BULLETS))
            # A list: one point a line.
            text = cut("\r\n".join(self.lines(sentence, 500, 2000)), 500, 2000)
            return text
        english = x < 0.5

        def sentence():
            y = rnd()
            if y < 0.001:
                return self.fill(A_TABBED[0])
            if y < (0.7 if english else 0.3):
                return self.fill(self.pick(A_EN))
            return self.fill(self.pick(A_AR))

        return self.text(sentence, 500, 2000, rnd() < 0.15)

    def lines(self, sentence, lo, hi):
        target = self.between(lo, hi)
        out, n = [], -2
        while n < target:
            s = sentence()
            out.append(s)
            n += len(s) + 2
        return out

    def refs(self):
        rnd = self.rnd
        target = self.between(100, 300)
        out, n = [], -2
        while n < target:
            s = self.fill(REF_SHARE if rnd() < 0.005 else self.pick(REFS))
            out.append(s)
            n += len(s) + 2
        return cut("; ".join(out), 100, 300)

    def row(self, questid):
        rnd, pick, between = self.rnd, self.pick, self.between
        quest = self.question()
        respond = self.answer()
        ref = self.refs()
        # The rare words, first in their text, so that no cut drops them.
        for (word, every, extra, sentences), phase in zip(RARE, self.phases):
            if (questid + phase) % every == 0 or rnd() < extra:
                s = pick(sentences)
                if rnd() < 0.6:
                    quest = cut(s + " " + quest, 200, 600)
                else:
                    respond = cut(s + " " + respond, 500, 2000)
        if rnd() < 0.55:
            quester = pick(FIRST_AR) + " " + pick(LAST_AR)
        elif rnd() < 0.12:
            quester = pick(LAST_EN) + ", " + pick(FIRST_EN)
        else:
            quester = pick(FIRST_EN) + " " + pick(LAST_EN)
        date = "%d%02d%02d" % (between(2005, 2024), between(1, 12), between(1, 28))
        tel = None
        if rnd() >= 0.10:
            y = rnd()
            if y < 0.85:
                tel = "+213 %d %02d %02d %02d" % (between(550, 799), between(0, 99), between(0, 99), between(0, 99))
            elif y < 0.95:
                tel = "0%d %02d %02d %02d" % (between(550, 799), between(0, 99), between(0, 99), between(0, 99))
            else:
                tel = "(0%d) %02d %02d %02d" % (between(21, 49), between(0, 99), between(0, 99), between(0, 99))
        email = None
        if rnd() >= 0.10:
            email = "%s%d@%s" % (pick(HANDLES), between(1, 9999), pick(DOMAINS))
        adress = None
        if rnd() >= 0.10:
            if rnd() < 0.5:
                adress = "%s، رقم %d، %s" % (pick(STREETS_AR), between(1, 250), pick(CITIES_AR))
            else:
                adress = "%d %s, %05d %s" % (between(1, 250), pick(STREETS_EN), between(1000, 48999), pick(CITIES_EN))
        return [str(questid), quest, respond, ref, date, quester, pick(CLASSREQUESTER), pick(CLASSQUEST),
                str(between(1, 40)), tel, email, adress]


def cut(text, lo, hi):
    """TEXT cut to at most HI characters, at the last blank that leaves at least LO (a paragraph break
    there goes too); a text without such a blank is cut at HI."""
    if len(text) <= hi:
        return text
    at = text.rfind(" ", lo + 2, hi + 1)
    return text[:at if at >= 0 else hi].rstrip("\r\n ")


def field(value):
    if value is None:
        return "\\N"
    if "\\" in value:
        value = value.replace("\\", "\\\\")
    if "\t" in value:
        value = value.replace("\t", "\\t")
    if "\r" in value:
        value = value.replace("\r", "\\r")
    if "\n" in value:
        value = value.replace("\n", "\\n")
    if "\0" in value:
        value = value.replace("\0", "\\0")
    return value


def main():
    ap = argparse.ArgumentParser(description="Makes the benchmarks' question rows (DIC, LOAD DATA format).")
    ap.add_argument("-n", "--rows", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--start-id", type=int, default=1)
    ap.add_argument("-o", "--output", default="-")
    a = ap.parse_args()
    if a.rows < 0:
        ap.error("-n must not be negative")
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet under `| head`
    rows = Rows(a.seed)
    out = sys.stdout if a.output == "-" else open(a.output, "w", encoding="utf-8", newline="")
    if out is sys.stdout:
        sys.stdout.reconfigure(encoding="utf-8", newline="")
    chunk = []
    for questid in range(a.start_id, a.start_id + a.rows):
        chunk.append("\t".join([field(v) for v in rows.row(questid)]))
        if len(chunk) == 2000:
            chunk.append("")
            out.write("\n".join(chunk))
            chunk = []
    if chunk:
        chunk.append("")
        out.write("\n".join(chunk))
    out.flush()
    if out is not sys.stdout:
        out.close()


if __name__ == "__main__":
    main()
