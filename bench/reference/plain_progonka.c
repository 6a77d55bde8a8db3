/* The program's work written the leanest plain way in C, as the speed
 * reference of the whole-process benchmark: the same system solved by the
 * same sweep in the same order of operations, but in the x87's long double;
 * the same screens and the same result file. The screen's one control, the
 * clear (ESC [ H ESC [ 2 J, as xterm and every ECMA-48 terminal take it), is
 * written directly; the terminal is in raw mode for the waits and Enter is
 * echoed as CR LF. Output is held in stdio's buffer until a wait or the end;
 * the file is written with stdio into $PROGONKA_DRIVE_D. No terminal library,
 * no check of the terminal, no signals, no error reports beyond perror, no
 * care for the file beyond fclose: what a quick, careful rewrite does.
 *
 * Without a terminal (standard input not one) it writes no control bytes,
 * and the waits take end of file as their key.
 *
 * Built with PLAIN_PRINT_RESULTS it writes, instead of running, the results
 * of its computation as C initializers into the file its argument names;
 * built with PLAIN_GIVEN_RESULTS it takes those (given_results.h) in place
 * of computing them and links no libm: the same screens and file with no
 * computation at all, the floor of this work without its computation. */
#if defined(PLAIN_GIVEN_RESULTS)
#include "given_results.h"
#else
#include <math.h>
#endif
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#if !defined(PLAIN_GIVEN_RESULTS)
static long double farLower[12], lowerDiag[30], mainDiag[31], upperDiag[30], farUpper[12];
static long double rhs[31];
#endif
static long double t[31][32];

#if !defined(PLAIN_PRINT_RESULTS)
static int atTerminal;
static struct termios foundModes;
#endif
static char screenBuffer[4096];

static void line(const char* text) {
  fputs(text, stdout);
  fputs("\r\n", stdout);
}

#if !defined(PLAIN_PRINT_RESULTS)
/* The 23-character form: sign or blank, 15 digits, "E", sign, 4 digits. */
static void numberText(char out[24], long double x) {
  char printed[32]; /* [-]d.dddddddddddddde[+-]dd[d[d]] */
  snprintf(printed, sizeof printed, "%.14Le", x);
  const char* p = printed;
  out[0] = ' ';
  if (*p == '-') {
    out[0] = *p++;
  }
  for (int i = 1; i <= 16; ++i) {
    out[i] = *p++;
  }
  ++p; /* the 'e' */
  out[17] = 'E';
  out[18] = *p++;
  int exponent = atoi(p);
  for (int i = 22; i >= 19; --i, exponent /= 10) {
    out[i] = (char)('0' + exponent % 10);
  }
  out[23] = '\0';
}

static int readByte(void) {
  unsigned char c;
  return read(0, &c, 1) == 1 ? c : -1;
}

static void waitForEnter(void) {
  fflush(stdout);
  int c;
  while ((c = readByte()) >= 0 && c != '\r' && c != '\n') {
  }
  fputs("\r\n", stdout);
}
#endif

#if !defined(PLAIN_GIVEN_RESULTS)
static void substituteBack(int k) {
  for (int i = 1; i <= k; ++i) {
    for (int j = 0; j <= 30; ++j) {
      if (j != k) {
        t[j][i] = t[k][i] * t[j][k] + t[j][i];
      }
    }
    t[k][i] = 0;
  }
}

static void solve(void) {
  line("Инициализация..");
  for (int i = 1; i <= 30; ++i) {
    rhs[i] = i * expl(22.0L / i);
    mainDiag[i] = 100;
  }
  for (int i = 1; i <= 29; ++i) {
    lowerDiag[i] = 47;
    upperDiag[i] = 47;
  }
  for (int i = 1; i <= 11; ++i) {
    farLower[i] = 1;
    farUpper[i] = 1;
  }
  line("∟> Подготовка мультииндексов ..");
  line("Completed..");

  t[0][1] = rhs[1] / mainDiag[1];
  t[2][1] = -upperDiag[1] / mainDiag[1];
  t[21][1] = -farUpper[1] / mainDiag[1];
  for (int k = 2; k <= 19; ++k) {
    const long double l = lowerDiag[k - 1];
    const long double pivot = l * t[k][k - 1] + mainDiag[k];
    t[0][k] = (rhs[k] - l * t[0][k - 1]) / pivot;
    t[k + 1][k] = -upperDiag[k] / pivot;
    for (int m = 1; m <= k - 1 && m + 20 <= 30; ++m) {
      t[m + 20][k] = (-l * t[m + 20][k - 1]) / pivot;
    }
    if (k + 20 <= 30) {
      t[k + 20][k] = -farUpper[k] / pivot;
    }
    substituteBack(k);
  }
  {
    const long double l = lowerDiag[19];
    const long double pivot = l * t[20][19] + mainDiag[20];
    t[0][20] = (rhs[20] - l * t[0][19]) / pivot;
    t[21][20] = -(l * t[21][19] + upperDiag[20]) / pivot;
    for (int m = 22; m <= 30; ++m) {
      t[m][20] = (-l * t[m][19]) / pivot;
    }
    line("Completed..");
    substituteBack(20);
  }
  for (int k = 21; k <= 29; ++k) {
    const long double r = farLower[k - 20];
    const long double l = lowerDiag[k - 1];
    const long double pivot = (r * t[k][k - 20] + l * t[k][k - 1]) + mainDiag[k];
    t[0][k] = ((rhs[k] - r * t[0][k - 20]) - l * t[0][k - 1]) / pivot;
    t[k + 1][k] = -((r * t[k + 1][k - 20] + upperDiag[k]) + l * t[k + 1][k - 1]) / pivot;
    for (int m = k + 2; m <= 30; ++m) {
      t[m][k] = -(r * t[m][k - 20] + l * t[m][k - 1]) / pivot;
    }
    substituteBack(k);
  }
  {
    const long double r = farLower[10];
    const long double l = lowerDiag[29];
    const long double pivot = (r * t[30][10] + l * t[30][29]) + mainDiag[30];
    t[0][30] = ((rhs[30] - r * t[0][10]) - l * t[0][29]) / pivot;
    substituteBack(30);
  }
  line("Target D O N E !");
}

/* The check's left side of the first equation. */
static long double checkedLeftSide(void) {
  return (mainDiag[1] * t[0][1] + upperDiag[1] * t[0][2]) + farUpper[1] * t[0][21];
}

static long double firstRightSide(void) {
  return rhs[1];
}
#else
static void solve(void) {
  line("Инициализация..");
  line("∟> Подготовка мультииндексов ..");
  line("Completed..");
  line("Completed..");
  for (int i = 1; i <= 30; ++i) {
    t[0][i] = kGivenUnknowns[i];
  }
  line("Target D O N E !");
}

static long double checkedLeftSide(void) {
  return kGivenLeftSide;
}

static long double firstRightSide(void) {
  return kGivenRightSide;
}
#endif

#if defined(PLAIN_PRINT_RESULTS)
/* The results into the file named by the one argument. */
int main(int argc, char** argv) {
  setvbuf(stdout, screenBuffer, _IOFBF, sizeof screenBuffer);
  FILE* results = argc == 2 ? fopen(argv[1], "w") : NULL;
  if (results == NULL || freopen("/dev/null", "w", stdout) == NULL) {
    return 1;
  }
  solve();
  fputs("static const long double kGivenUnknowns[31] = {0", results);
  for (int i = 1; i <= 30; ++i) {
    fprintf(results, ", %LaL", t[0][i]);
  }
  fprintf(results, "};\nstatic const long double kGivenLeftSide = %LaL;\n", checkedLeftSide());
  fprintf(results, "static const long double kGivenRightSide = %LaL;\n", firstRightSide());
  return fclose(results) == 0 ? 0 : 1;
}
#else
static void checkAndReport(void) {
  char number[24];
  line("Проверка результатов по уравнениям!");
  numberText(number, checkedLeftSide());
  line(number);
  numberText(number, firstRightSide());
  line(number);
  waitForEnter();
  if (atTerminal) {
    fputs("\033[H\033[2J", stdout);
  }
  line("Вывод:");
  const char* drive = getenv("PROGONKA_DRIVE_D");
  char path[4096];
  snprintf(path, sizeof path, "%s/result.txt", drive != NULL ? drive : ".");
  FILE* file = fopen(path, "w");
  if (file == NULL) {
    perror(path);
    exit(1);
  }
  for (int i = 1; i <= 30; ++i) {
    numberText(number, t[0][i]);
    printf("x%d->%s\r\n", i, number);
    fputs(number, file);
    fputs("\r\n", file);
    if (i > 22) {
      fflush(stdout);
      readByte();
    }
  }
  if (fclose(file) != 0) {
    perror(path);
    exit(1);
  }
}

int main(void) {
  setvbuf(stdout, screenBuffer, _IOFBF, sizeof screenBuffer);
  atTerminal = tcgetattr(0, &foundModes) == 0;
  if (atTerminal) {
    struct termios raw = foundModes;
    raw.c_iflag &= ~(tcflag_t)(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_oflag &= ~(tcflag_t)OPOST;
    raw.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
  }
  line("Метод прогонки (Korvalen)");
  if (atTerminal) {
    fputs("\033[H\033[2J", stdout);
  }
  solve();
  checkAndReport();
  fflush(stdout);
  if (atTerminal) {
    tcsetattr(0, TCSANOW, &foundModes);
  }
  return 0;
}
#endif
