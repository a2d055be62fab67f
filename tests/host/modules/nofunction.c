/* A shared object that is not a module: it exports no khFunction. */
int not_a_module(void);
int not_a_module(void) { return 1; }
