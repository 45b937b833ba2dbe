/* A C host: segments 1, 1, 4, 4 into two parts under the linear kernel. */
#include <tavrik.h>
#include <stdio.h>

int main(void) {
    double x[] = {1, 1, 4, 4};
    int n = 4, d = 1, K = 2, w = 0;
    int back[8];
    double cost[8], diag[4], unused = 0;
    KernDynProg_dD_L2_Raccess(x, &n, &d, &K, back, cost, &unused, diag, &w);
    if (back[1 * 4 + 3] != 2 || cost[1 * 4 + 3] != -34.0) {
        printf("unexpected segmentation: back %d cost %g\n", back[7], cost[7]);
        return 1;
    }
    printf("change point at %d\n", back[7]);
    return 0;
}
