<?xml version="1.0"?>
<!-- The source tree copied 2^15 times: 6 GiB of a source of 200 KB. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/">
    <out>
      <xsl:apply-templates select="." mode="twice">
        <xsl:with-param name="n" select="14"/>
      </xsl:apply-templates>
    </out>
  </xsl:template>
  <!-- 2^15 - 1 runs, each making what the body makes. -->
  <xsl:template match="/" mode="twice">
    <xsl:param name="n"/>
    <xsl:copy-of select="/*"/>
    <xsl:if test="$n &gt; 0">
      <xsl:apply-templates select="." mode="twice">
        <xsl:with-param name="n" select="$n - 1"/>
      </xsl:apply-templates>
      <xsl:apply-templates select="." mode="twice">
        <xsl:with-param name="n" select="$n - 1"/>
      </xsl:apply-templates>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
