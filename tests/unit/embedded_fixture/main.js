export const where = "main";
