#include "solver/program.h"

int main() {
  progonka::runProgram();
}
