#!/usr/bin/env python3
"""Member accounts for the users table, as LOAD DATA input (tab-separated, one row a line, columns in
the order name, syid, adress, password, auth, tel, speciality, email, date).

The same seed gives the same rows, and the first N rows of a longer run are the rows of a run of N: the
smaller tables of a benchmark are prefixes of the largest one. Names are Arabic (most) or English, and
each one carries the title given with --title, so that one search for it lists every row. Passwords are
either text shaped like a stored Argon2id hash (random bytes, not a hash of anything) or short old clear
text, in about the proportions of a base whose members are moving to hashes as they sign in.
"""

import argparse
import base64
import random
import sys

ARABIC_MALE = (
    "محمد أحمد محمود مصطفى علي حسن حسين إبراهيم خالد عمر يوسف طارق هشام وليد شريف أيمن عمرو "
    "كريم ياسر سامح رامي هاني عادل جمال عبدالله عبدالرحمن إسلام مينا بيشوي جرجس كيرلس"
).split()
ARABIC_FEMALE = "فاطمة مريم نورهان آية سارة هبة دينا منى رانيا ياسمين شيماء أسماء إيمان مروة نهى سلمى هدير مارينا".split()
ARABIC_FAMILY = (
    "الشافعي المصري عبدالعزيز السيد النجار الشريف عبدالحميد فوزي منصور سليمان رمضان البنا "
    "الجمال عثمان زكي فهمي الحسيني غنيم الدسوقي عبدالفتاح سلامة شحاتة بدوي عزت حجازي "
    "القاضي الطنطاوي عبدالمجيد حنا جرجس"
).split()
ENGLISH_MALE = (
    "Mohamed Ahmed Mahmoud Mostafa Ali Hassan Hossam Ibrahim Khaled Omar Youssef Tarek Hesham Walid "
    "Sherif Ayman Amr Karim Yasser Rami Hany Adel Gamal Mina John David"
).split()
ENGLISH_FEMALE = "Fatma Mariam Nourhan Aya Sara Heba Dina Mona Rania Yasmin Eman Marwa Salma Marina Sarah Emily".split()
ENGLISH_FAMILY = (
    "ElShafei ElMasry Abdelaziz ElSayed ElNaggar Mansour Soliman Ramadan ElBanna Osman Zaki Fahmy "
    "Ghoneim Salama Shehata Badawy Hegazy Hanna Girgis Smith Brown Wilson Taylor Khan Patel"
).split()
# Governorate, a dot, centre: the form in which the address picker stores an address.
ADDRESSES = (
    "القاهرة.مدينة نصر", "القاهرة.المعادي", "القاهرة.شبرا", "القاهرة.حلوان", "القاهرة.مصر الجديدة",
    "الجيزة.الدقي", "الجيزة.الهرم", "الجيزة.إمبابة", "الجيزة.6 أكتوبر", "الإسكندرية.سيدي جابر",
    "الإسكندرية.العامرية", "الإسكندرية.المنتزه", "الدقهلية.المنصورة", "الدقهلية.ميت غمر",
    "الغربية.طنطا", "الغربية.المحلة الكبرى", "الشرقية.الزقازيق", "الشرقية.بلبيس", "المنوفية.شبين الكوم",
    "القليوبية.بنها", "كفرالشيخ.دسوق", "كفرالشيخ.بيلا", "البحيرة.دمنهور", "أسيوط.أسيوط", "سوهاج.سوهاج",
    "المنيا.ملوي", "قنا.نجع حمادي", "الأقصر.الأقصر", "أسوان.كوم امبو", "مطروح.مرسى مطروح",
    "بورسعيد.بورسعيد", "السويس.السويس", "الإسماعيلية.القنطرة", "دمياط.رأس البر", "الفيوم.الفيوم",
)
SPECIALITIES = (
    "صيدلي", "صيدلي مجتمع", "صيدلي إكلينيكي", "صيدلي مستشفى", "Clinical pharmacist", "Community pharmacist",
    "طبيب", "Physician", "Drug information", "طالب صيدلة",
)
CLEAR_WORDS = ("pharma", "dic", "ahmed", "cairo", "nile", "med", "secret", "egypt", "love", "rx")
MAIL_HOSTS = ("gmail.com", "yahoo.com", "hotmail.com", "outlook.com")
# Authority levels and their weights: members mostly, a few team members and administrators.
AUTHORITY = ((2, 80), (1, 5), (5, 10), (9, 4), (20, 1))
B64 = base64.b64encode


def mail_name(rng, words):
    """An e-mail local part from Latin-letter names, with a number as people add one."""
    return ".".join(w.lower() for w in words) + str(rng.randrange(1, 999))


def hash_like(rng):
    salt = B64(rng.randbytes(16)).decode().rstrip("=")
    digest = B64(rng.randbytes(32)).decode().rstrip("=")
    return "$argon2id$v=19$m=65536,t=2,p=1$" + salt + "$" + digest


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-n", type=int, required=True, help="rows")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--title", default="Dr.", help="text every name holds")
    parser.add_argument("-o", "--output", default="-")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    levels = [level for level, _ in AUTHORITY]
    weights = [weight for _, weight in AUTHORITY]
    seen = set()
    out = sys.stdout if args.output == "-" else open(args.output, "w", encoding="utf-8", newline="\n")
    for _ in range(args.n):
        arabic = rng.random() < 0.7
        male, female, family = (
            (ARABIC_MALE, ARABIC_FEMALE, ARABIC_FAMILY) if arabic else (ENGLISH_MALE, ENGLISH_FEMALE, ENGLISH_FAMILY)
        )
        # The member's own name, then the father's (and often the grandfather's), then the family's.
        parts = [rng.choice(female if rng.random() < 0.45 else male), rng.choice(male)]
        if rng.random() < 0.4:
            parts.append(rng.choice(male))
        parts.append(rng.choice(family))
        name = args.title + " " + " ".join(parts)

        # Shaped like a national number: century, birth date, governorate, serial, check digit.
        while True:
            year = rng.randrange(1950, 2004)
            syid = int(
                f"{2 if year < 2000 else 3}{year % 100:02d}{rng.randrange(1, 13):02d}{rng.randrange(1, 29):02d}"
                f"{rng.choice((1, 2, 3, 4, 12, 13, 14, 16, 18, 21, 25, 26, 88)):02d}"
                f"{rng.randrange(0, 10000):04d}{rng.randrange(0, 10)}"
            )
            if syid not in seen:
                seen.add(syid)
                break

        if rng.random() < 0.6:
            password = hash_like(rng)
        else:
            password = rng.choice(CLEAR_WORDS) + str(rng.randrange(10, 99999))
        # Members with Arabic names still write their addresses in Latin letters.
        mail_words = parts[:2] if not arabic else [rng.choice(ENGLISH_MALE), rng.choice(ENGLISH_FAMILY)]
        email = mail_name(rng, mail_words) + "@" + rng.choice(MAIL_HOSTS)
        tel = "01" + rng.choice("0125") + f"{rng.randrange(0, 10 ** 8):08d}"
        date = f"{rng.randrange(2008, 2025)}{rng.randrange(1, 13):02d}{rng.randrange(1, 29):02d}"
        auth = rng.choices(levels, weights)[0]
        fields = (name, str(syid), rng.choice(ADDRESSES), password, str(auth), tel, rng.choice(SPECIALITIES),
                  email, date)
        out.write("\t".join(fields) + "\n")
    if out is not sys.stdout:
        out.close()


if __name__ == "__main__":
    main()
