// The formatter of the programs built without the C library's printf.
#include "platform/format_lone.h"

#include <cstdint>
#include <cstring>

namespace {

// Expands a printf-style format into a caller's buffer, writing no more than fits while counting
// the length of the whole text. LoneFormat walks the format, gathers each conversion's flags,
// width, precision and length into a Conversion, then takes the argument and passes it to Integer
// or Pad. Their output, like plain text, ends in Emit, and one Sink carries the position through a
// call. Arguments must be taken in format order with their exact types, since a wrong va_arg would
// spoil those that follow.
struct Sink {
  char* Out;
  size_t Size;
  size_t Len;  // of the whole text, written or not
};

void Emit(Sink* s, char c) {
  // The last byte stays free for the terminator. Adding to Len, rather than subtracting from Size,
  // keeps a Size of 0 from wrapping round, so nothing is written then.
  if (s->Len + 1 < s->Size) s->Out[s->Len] = c;
  s->Len++;
}

void Repeat(Sink* s, char c, int n) {
  for (; n > 0; n--) Emit(s, c);
}

void EmitText(Sink* s, const char* text, size_t len) {
  for (size_t k = 0; k < len; k++) Emit(s, text[k]);
}

enum Length { LEN_CHAR, LEN_SHORT, LEN_INT, LEN_LONG, LEN_LLONG, LEN_SIZE, LEN_MAX, LEN_DIFF };

struct Conversion {
  int Left, Zero, Plus, Space, Alt;
  int Width;      // -1: none
  int Precision;  // -1: none
  Length Len;
};

// Width and precision around text that is already made.
void Pad(Sink* s, const Conversion& sp, const char* text, size_t len) {
  // Fills with spaces only: the '0' flag has no effect on text and characters.
  int pad = sp.Width > static_cast<int>(len) ? sp.Width - static_cast<int>(len) : 0;
  if (!sp.Left) Repeat(s, ' ', pad);
  EmitText(s, text, len);
  if (sp.Left) Repeat(s, ' ', pad);
}

void Integer(Sink* s, const Conversion& sp, uint64_t value, int negative, char conv) {
  const char* digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p' ? 16 : 10);
  // The longest case is a 64-bit value in octal, 22 digits. They are stored lowest first and
  // emitted backwards.
  char buf[24];
  int n = 0;
  for (uint64_t v = value; v; v /= base) buf[n++] = digits[v % base];
  // A precision of 0 prints no digit for 0.
  if (value == 0 && sp.Precision != 0) buf[n++] = '0';
  int zeros = sp.Precision > n ? sp.Precision - n : 0;
  // '#' with octal needs a leading 0 unless precision or the value gave one: 8 prints as 010, and
  // 0 with precision 0 still prints 0.
  if (conv == 'o' && sp.Alt && zeros == 0 && (n == 0 || buf[n - 1] != '0')) zeros = 1;
  char prefix[3] = {0, 0, 0};
  // A minus wins over '+', and '+' over a space. Zero gets no 0x under '#', but a pointer has it
  // even when null.
  if (negative)
    prefix[0] = '-';
  else if (sp.Plus && (conv == 'd' || conv == 'i'))
    prefix[0] = '+';
  else if (sp.Space && (conv == 'd' || conv == 'i'))
    prefix[0] = ' ';
  else if ((sp.Alt && value != 0 && (conv == 'x' || conv == 'X')) || conv == 'p') {
    prefix[0] = '0';
    prefix[1] = conv == 'X' ? 'X' : 'x';
  }
  int prefixLen = static_cast<int>(std::strlen(prefix));
  int total = prefixLen + zeros + n;
  int pad = sp.Width > total ? sp.Width - total : 0;
  // Zero fill becomes part of the digits so that it lands after the sign: %06d of -42 has total 3
  // and pad 3, giving -00042. Left alignment or a given precision turns it off.
  if (sp.Zero && !sp.Left && sp.Precision < 0) {
    zeros += pad;
    pad = 0;
  }
  if (!sp.Left) Repeat(s, ' ', pad);
  EmitText(s, prefix, static_cast<size_t>(prefixLen));
  Repeat(s, '0', zeros);
  while (n > 0) Emit(s, buf[--n]);
  if (sp.Left) Repeat(s, ' ', pad);
}

int ReadNumber(const char** p) {
  int n = 0;
  while (**p >= '0' && **p <= '9') {
    // Stops growing at six digits so that n can't overflow; further digits are still consumed.
    // With no digit at all the result is 0, which makes a lone '.' a precision of 0.
    if (n < 100000) n = n * 10 + (**p - '0');
    (*p)++;
  }
  return n;
}

}  // namespace

int LoneFormat(char* out, size_t size, const char* format, va_list args) {
  Sink s = {out, size, 0};
  va_list ap;
  // Works on a copy, so the caller's args isn't advanced.
  va_copy(ap, args);
  for (const char* p = format; *p; p++) {
    if (*p != '%') {
      Emit(&s, *p);
      continue;
    }
    const char* start = p++;
    Conversion sp = {0, 0, 0, 0, 0, -1, -1, LEN_INT};
    for (;; p++) {
      if (*p == '-')
        sp.Left = 1;
      else if (*p == '0')
        sp.Zero = 1;
      else if (*p == '+')
        sp.Plus = 1;
      else if (*p == ' ')
        sp.Space = 1;
      else if (*p == '#')
        sp.Alt = 1;
      else
        break;
    }
    if (*p == '*') {
      sp.Width = va_arg(ap, int);
      if (sp.Width < 0) {
        sp.Left = 1;
        sp.Width = -sp.Width;
      }
      p++;
    } else if (*p >= '0' && *p <= '9') {
      sp.Width = ReadNumber(&p);
    }
    if (*p == '.') {
      p++;
      if (*p == '*') {
        sp.Precision = va_arg(ap, int);
        if (sp.Precision < 0) sp.Precision = -1;
        p++;
      } else {
        sp.Precision = ReadNumber(&p);
      }
    }
    int longDouble = 0;
    if (*p == 'h') {
      sp.Len = p[1] == 'h' ? LEN_CHAR : LEN_SHORT;
      p += p[1] == 'h' ? 2 : 1;
    } else if (*p == 'l') {
      sp.Len = p[1] == 'l' ? LEN_LLONG : LEN_LONG;
      p += p[1] == 'l' ? 2 : 1;
    } else if (*p == 'z') {
      sp.Len = LEN_SIZE;
      p++;
    } else if (*p == 'j') {
      sp.Len = LEN_MAX;
      p++;
    } else if (*p == 't') {
      sp.Len = LEN_DIFF;
      p++;
    } else if (*p == 'L') {
      longDouble = 1;
      p++;
    }
    char conv = *p;
    switch (conv) {
      case '%':
        Emit(&s, '%');
        break;
      case 'c': {
        char c = static_cast<char>(va_arg(ap, int));
        Pad(&s, sp, &c, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(ap, const char*);
        if (!text) text = "(null)";
        size_t len = 0;
        while (text[len] && (sp.Precision < 0 || len < static_cast<size_t>(sp.Precision))) len++;
        Pad(&s, sp, text, len);
        break;
      }
      case 'd':
      case 'i': {
        int64_t v;
        switch (sp.Len) {
          case LEN_CHAR:
            // Variadic calls promote small types to int, so it is fetched as int and then
            // narrowed: 300 under %hhd prints 44.
            v = static_cast<signed char>(va_arg(ap, int));
            break;
          case LEN_SHORT:
            v = static_cast<short>(va_arg(ap, int));
            break;
          case LEN_LONG:
            v = va_arg(ap, long);
            break;
          case LEN_LLONG:
            v = va_arg(ap, long long);
            break;
          case LEN_SIZE:
            v = static_cast<int64_t>(va_arg(ap, size_t));
            break;
          case LEN_MAX:
            v = va_arg(ap, intmax_t);
            break;
          case LEN_DIFF:
            v = va_arg(ap, ptrdiff_t);
            break;
          default:
            v = va_arg(ap, int);
            break;
        }
        // Negating as unsigned also holds for the lowest int64_t, whose magnitude has no signed
        // form.
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        Integer(&s, sp, magnitude, v < 0, conv);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        uint64_t v;
        switch (sp.Len) {
          case LEN_CHAR:
            v = static_cast<unsigned char>(va_arg(ap, unsigned));
            break;
          case LEN_SHORT:
            v = static_cast<unsigned short>(va_arg(ap, unsigned));
            break;
          case LEN_LONG:
            v = va_arg(ap, unsigned long);
            break;
          case LEN_LLONG:
            v = va_arg(ap, unsigned long long);
            break;
          case LEN_SIZE:
            v = va_arg(ap, size_t);
            break;
          case LEN_MAX:
            v = va_arg(ap, uintmax_t);
            break;
          case LEN_DIFF:
            v = static_cast<uint64_t>(va_arg(ap, ptrdiff_t));
            break;
          default:
            v = va_arg(ap, unsigned);
            break;
        }
        Integer(&s, sp, v, 0, conv);
        break;
      }
      case 'p':
        Integer(&s, sp, reinterpret_cast<uintptr_t>(va_arg(ap, void*)), 0, 'p');
        break;
      case 'n':
        // The argument is still taken, to keep the later ones in step.
        va_arg(ap, void*);  // never stored through
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // The two types can be passed differently, so the right one must be skipped for the next
        // argument to be found.
        if (longDouble)
          va_arg(ap, long double);
        else
          va_arg(ap, double);
        EmitText(&s, start, static_cast<size_t>(p + 1 - start));
        break;
      default:
        // Not a conversion: the text as it stands, up to the end if need be.
        EmitText(&s, start, static_cast<size_t>(p - start) + (conv ? 1 : 0));
        // The format ended inside a conversion: stepping back lets the loop's p++ land on the
        // terminator again instead of beyond it.
        if (!conv) p--;
        break;
    }
  }
  va_end(ap);
  // Cut text ends in the last byte: "hello" with size 4 leaves "hel" and returns 5.
  if (size) out[s.Len < size ? s.Len : size - 1] = 0;
  return s.Len > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(s.Len);
}
