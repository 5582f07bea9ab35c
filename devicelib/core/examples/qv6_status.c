/* A first program against the installed device library: its release, and what it answers for a
 * connection index that was never opened. */
#include <qv6dll.h>
#include <stdio.h>

int main(void) {
  int status = 0, errors = 0;
  printf("Qv6Dll %s\n", QV6GetDllRelease());
  if (!QV6GetStatus(1, &status, &errors)) printf("QV6GetStatus(1): last error %d\n", QV6GetLastError());
  return 0;
}
