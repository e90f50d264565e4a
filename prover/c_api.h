/* Proving and verification for a host program that links the prover in.
 * No exception leaves these functions: 0 is success, 1 failure (the text is
 * then available through get_last_error). Texts handed out belong to the
 * calling thread. */
#ifndef OXEL_PROVER_C_API_H
#define OXEL_PROVER_C_API_H

#ifdef __cplusplus
extern "C" {
#endif

/* Builds the task pool when absent and sets the mode of pools built from now
 * on: 0 proves (both keys), 1 verifies only (verification key only). */
int prover_init(int mode);

/* Proves a block witness JSON text. On success *proof and *public_data point
 * to the proof JSON and the public data (lowercase hexadecimal), valid until
 * the thread's next successful call or its end. */
int generate_proof(const char* block_json, const char** proof, const char** public_data);

/* Verifies a proof JSON text (with its own "input") against the verification
 * key of the block size. */
int verify_proof(int block_size, const char* proof_json);

/* *error := the calling thread's last failure text (empty when none). */
void get_last_error(const char** error);

/* Does nothing; the pools live until the process ends. Returns 0. */
int prover_down(void);

#ifdef __cplusplus
}
#endif

#endif
