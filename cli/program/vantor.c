/* vantor: the command-line interpreter lives in libtwkrpc; this program
 * finds the library's handle and tells it whether it runs as a script. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

extern int vantorMain(int argc, char **argv, void *libraryHandle, int ferrandelMode,
                      int scriptMode);

/* Run as "#!/path/vantor" from a script, the kernel hands the script's
 * name as the first argument: a readable file whose first two bytes are
 * "#!" means script mode.  An option word never does. */
static int isScript(const char *name) {
  char head[2];
  FILE *f;
  int script = 0;
  if (name[0] == '-') {
    return 0;
  }
  f = fopen(name, "rb");
  if (f == NULL) {
    return 0;
  }
  script = fread(head, 1, 2, f) == 2 && head[0] == '#' && head[1] == '!';
  fclose(f);
  return script;
}

int main(int argc, char **argv) {
  Dl_info info;
  void *handle = NULL;
  /* The library is already loaded (it was linked); its handle comes from
   * the file that holds vantorMain, without loading anything again. */
  if (dladdr((void *)&vantorMain, &info) != 0 && info.dli_fname != NULL) {
    handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  }
  return vantorMain(argc, argv, handle, 0, argc >= 2 && isScript(argv[1]));
}
